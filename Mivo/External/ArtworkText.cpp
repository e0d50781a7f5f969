/*
 * Prepares titles for a search and scores how well two of them match. cleanedSearchTitle and
 * extractYear share one year pattern, the first to drop years and the second to read one.
 * titleSimilarity compares normalized forms, so case and punctuation do not count.
 */
#include "External/ArtworkText.hpp"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace mivo::artwork {

namespace {

const QRegularExpression& yearPattern() {
  // The word boundaries keep longer numbers out: 2012 matches, 12012 does not.
  static const QRegularExpression pattern(QStringLiteral("\\b(19|20)\\d{2}\\b"));
  return pattern;
}

}  // namespace

QString normalizedTitle(const QString& text) {
  QString lowered = text.toLower();
  lowered.replace(QLatin1Char('&'), QStringLiteral("and"));
  QStringList pieces;
  QString current;
  for (const QChar c : lowered) {
    if (c.isLetterOrNumber()) {
      current += c;
    } else if (!current.isEmpty()) {
      pieces.append(current);
      current.clear();
    }
  }
  if (!current.isEmpty()) pieces.append(current);
  return pieces.join(QLatin1Char(' '));
}

QString cleanedSearchTitle(const QString& text, const QString& fallback) {
  static const QRegularExpression kinds(
      QStringLiteral("\\b(movie|movies|film|films|tv show|tv shows|series|documentary|documentaries)\\b"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  QString cleaned = text;
  cleaned.replace(yearPattern(), QStringLiteral(" "));
  cleaned.replace(kinds, QStringLiteral(" "));
  const QString result = cleaned.simplified();
  // A text such as "Film 2012" loses every word, and the caller's fallback is returned unchanged.
  return result.isEmpty() ? fallback : result;
}

std::optional<QString> extractYear(const QString& text) {
  const auto match = yearPattern().match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(0);
}

int titleSimilarity(const QString& first, const QString& second) {
  const QString a = normalizedTitle(first);
  const QString b = normalizedTitle(second);
  if (a.isEmpty() || b.isEmpty()) return 0;
  if (a == b) return 100;
  if (a.contains(b) || b.contains(a)) return 70;
  const QStringList wordsA = a.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QStringList wordsB = b.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QSet<QString> setA(wordsA.begin(), wordsA.end());
  const QSet<QString> setB(wordsB.begin(), wordsB.end());
  qsizetype shared = 0;
  for (const QString& word : setA)
    if (setB.contains(word)) ++shared;
  // The share is taken of the first title's distinct words, at least one here: "the red house"
  // against "red house blue" gives 60 * 2 / 3 = 40. The score stays at or below 60, under the 70
  // for containment.
  return static_cast<int>(60.0 * static_cast<double>(shared) / static_cast<double>(setA.size()));
}

}  // namespace mivo::artwork
