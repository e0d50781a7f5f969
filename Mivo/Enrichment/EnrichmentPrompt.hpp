// The two texts of the AI step's request: the evidence about one save (title, link, transcript,
// on-screen text, visual evidence, caption, description, image text, author), each long section
// cut to a character budget and the whole wrapped in evidence markers, and the fixed system
// prompt with the answer's shape and vocabularies. Markers that appear inside the evidence are
// neutralised first, so a caption cannot close the evidence early. Pure; any thread.
#pragma once

#include <QString>
#include <QStringList>

#include "Enrichment/EnrichmentRecords.hpp"

namespace mivo {

struct EvidenceBudget {
  int transcript = 24000;
  int onScreenText = 8000;
  int caption = 8000;
  int total = 40000;
  bool operator==(const EvidenceBudget&) const = default;
};

// The on-device model has a smaller context than LM Studio or a command-line agent.
enum class OnDeviceVariantSize { small, large };
EvidenceBudget evidenceBudget(bool onDeviceModel, qint64 physicalMemoryBytes, OnDeviceVariantSize variant);

const QStringList& enrichmentCategories();
const QStringList& enrichmentResourceTypes();

// The first `count` characters (grapheme clusters) of a text.
QString firstCharacters(const QString& text, int count);

// Empty when there is nothing to tell.
QString enrichmentEvidence(const SelfHostEnrichmentJob& job, const SelfHostEnrichmentResult& result,
                           const EvidenceBudget& budget);
const QString& enrichmentSystemPrompt();

}  // namespace mivo
