// parseAIAnswer: the local model's free-text answer to the enrichment prompt as a parsed answer.
// Finds the JSON object between the first "{" and the last "}", reads each key with its
// tolerated alternatives, trims, cuts and bounds everything, maps category and resource types
// onto the fixed vocabularies and drops links to the user's own machine or server, to private
// addresses, with user information or carrying tokens. None when no object parses. Pure; any
// thread.
#pragma once

#include <optional>

#include "Enrichment/EnrichmentRecords.hpp"

namespace mivo {

std::optional<SelfHostAIAnswer> parseAIAnswer(const QString& text, const std::optional<QString>& serverHost);

// A resource link kept only when it is a public http(s) link, none otherwise.
std::optional<QString> cleanedResourceURL(const QString& text, const std::optional<QString>& serverHost);
QString resourceSlug(const QString& text);

}  // namespace mivo
