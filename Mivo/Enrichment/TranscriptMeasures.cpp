/*
 * Grades a transcript by its word count and speaking rate. Both the count and the normalised text
 * come from wordsOf, so they agree on what a word is.
 */
#include "Enrichment/TranscriptMeasures.hpp"

#include <QRegularExpression>
#include <cmath>

namespace mivo {

namespace {

QStringList wordsOf(const std::optional<QString>& text) {
  if (!text) return {};
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  return text->trimmed().split(whitespace, Qt::SkipEmptyParts);
}

}  // namespace

int transcriptWordCount(const std::optional<QString>& text) { return static_cast<int>(wordsOf(text).size()); }

std::optional<QString> normalizedTranscript(const std::optional<QString>& text) {
  const QStringList words = wordsOf(text);
  if (words.isEmpty()) return std::nullopt;
  // The cut can fall right after a joining space, which the last trim removes; it can also split a
  // word.
  return words.join(QLatin1Char(' ')).left(12000).trimmed();
}

std::optional<int> wordsPerMinute(std::optional<qint64> durationMs, int wordCount) {
  if (!durationMs || *durationMs <= 0) return std::nullopt;
  // 50 words in 30000 ms give 50 / 30000 * 60000 = 100.
  return static_cast<int>(
      std::round(static_cast<double>(wordCount) / static_cast<double>(*durationMs) * 60000.0));
}

SelfHostTranscriptSignals transcriptSignals(const std::optional<QString>& transcript,
                                            std::optional<qint64> durationMs) {
  SelfHostTranscriptSignals measures;
  measures.wordCount = transcriptWordCount(transcript);
  measures.wordsPerMinute = wordsPerMinute(durationMs, measures.wordCount);
  // Tested first, since zero words would otherwise pass as weak. Without a duration the rate test
  // is skipped and the count alone decides.
  if (!normalizedTranscript(transcript))
    measures.quality = SelfHostTranscriptQuality::missing;
  else if (measures.wordCount < 25 || (measures.wordsPerMinute && *measures.wordsPerMinute < 12))
    measures.quality = SelfHostTranscriptQuality::weak;
  else
    measures.quality = SelfHostTranscriptQuality::good;
  // An empty transcript that is present still counts as audio, though its quality is missing.
  measures.audioPresent = transcript.has_value();
  return measures;
}

}  // namespace mivo
