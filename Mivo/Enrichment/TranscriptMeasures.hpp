// Measures of a post's transcript that decide how much its pictures are looked at: word count,
// the normalised text and words per minute, and the signals made from them. Pure; any thread.
#pragma once

#include <QString>
#include <optional>

#include "Enrichment/MediaIngestionQueue.hpp"

namespace mivo {

// Runs of non-whitespace characters of the trimmed text; 0 when absent or empty.
int transcriptWordCount(const std::optional<QString>& text);
// The words joined by single spaces, at most 12000 characters; none without a word.
std::optional<QString> normalizedTranscript(const std::optional<QString>& text);
// wordCount / durationMs * 60000, halves away from zero; none without a positive duration.
std::optional<int> wordsPerMinute(std::optional<qint64> durationMs, int wordCount);
// Missing without words; weak under 25 words or under 12 words a minute; otherwise good.
SelfHostTranscriptSignals transcriptSignals(const std::optional<QString>& transcript,
                                            std::optional<qint64> durationMs);

}  // namespace mivo
