// The model-independent half of the visual-evidence extraction: the system instruction, the
// user prompt (schema template, frame list and the input document between untrusted-evidence
// markers) and the strict normalisation of a model's answer into a bundle. Pure; any thread.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Ingest/VisualBundle.hpp"

namespace mivo::ingest {

const QString& visualSystemInstruction();
// `frameReferences`: one per frame (the command-line road's "@frame-N.jpg"), or empty.
QString visualExtractionPrompt(const std::vector<SelfHostVisualFrame>& frames,
                               const std::optional<QString>& transcript, const QStringList& frameReferences);
std::optional<SelfHostVisualBundle> parseVisualBundle(const QString& answer);
QStringList cleanEvidenceList(const QJsonValue& value);
// An http(s) address on a public host without user information, query or fragment.
std::optional<QString> publicEvidenceURL(const QString& text);

}  // namespace mivo::ingest
