// The evidence gate: whether a saved video's transcript and context are enough or its frames
// must be read. A weak or missing transcript decides at once; otherwise the companion model is
// asked with the evidence quoted as untrusted JSON, its answer validated strictly and passed
// through a policy that can only make the outcome more cautious. Every failure gives a "full"
// fallback. The pure parts run on any thread; `evaluateVisualGate` on the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "Enrichment/MediaIngestionQueue.hpp"

// The gate's records (SelfHostVisualGate, SelfHostTranscriptSignals and their enumerations) are
// the enrichment interface's; the measures come from its transcript measures.
namespace mivo::ingest {

QString rawText(SelfHostTranscriptQuality q);
QString rawText(SelfHostGateDecision d);
QString rawText(SelfHostGateConfidence c);
QString rawText(SelfHostGateSource s);

const QStringList& allowedReasonCodes();
const QStringList& allowedMissingEvidenceTypes();

std::optional<SelfHostVisualGate> deterministicGate(SelfHostTranscriptQuality quality);
const QString& gateSystemPrompt();
QString gatePrompt(const SelfHostVisualContext& context, const std::optional<QString>& transcript,
                   const SelfHostTranscriptSignals& measures);
std::optional<SelfHostVisualGate> validatedGateAnswer(const std::optional<QJsonObject>& answer);
SelfHostVisualGate applyGatePolicy(const std::optional<SelfHostVisualGate>& answer);
SelfHostVisualGate modelFailureGate();

// The companion model as the gate uses it: whether it can answer now, and one completion.
struct GateModel {
  std::function<bool()> isAvailable;
  std::function<QCoro::Task<QString>(QString system, QString prompt, double temperature)> generate;
};
QCoro::Task<SelfHostVisualGate> evaluateVisualGate(GateModel model, SelfHostVisualContext context,
                                                   std::optional<QString> transcript,
                                                   SelfHostTranscriptSignals measures);
// Frames the enrichment takes for a gate: none for skip, 2 for probe, 3 to 6 for full.
int framesForGate(const SelfHostVisualGate& gate);

}  // namespace mivo::ingest
