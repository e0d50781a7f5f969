/*
 * Splits text into runs of letters and numbers, and widens a list of such tokens with near words
 * from an embedding. The neighbours come back lowercased, without the query's own words and
 * without repeats.
 */
#include "Data/SearchTokens.hpp"

#include <QSet>
#include <algorithm>

namespace mivo {

namespace {

bool isWordCharacter(char32_t c) { return QChar::isLetter(c) || QChar::isNumber(c); }

}  // namespace

QStringList keywordTokens(const QString& text, std::optional<int> maxSplits, bool omitEmpty) {
  QStringList pieces;
  QString current;
  int splits = 0;
  const QList<uint> codePoints = text.toUcs4();
  for (qsizetype i = 0; i < codePoints.size(); ++i) {
    const char32_t c = codePoints[i];
    const bool separator = !isWordCharacter(c);
    // Once the limit is reached, separators stay in the last piece: "a-b-c" with maxSplits 1 gives
    // "a" and "b-c". Empty pieces dropped by omitEmpty do not use up a split.
    if (separator && (!maxSplits || splits < *maxSplits)) {
      if (!(omitEmpty && current.isEmpty())) {
        pieces.push_back(current);
        ++splits;
      }
      current.clear();
      continue;
    }
    current += QString::fromUcs4(&c, 1);
  }
  if (!(omitEmpty && current.isEmpty())) pieces.push_back(current);
  return pieces;
}

QStringList lowercasedTokens(const QString& text) {
  return keywordTokens(text.toLower(), std::nullopt, true);
}

QStringList embeddingNeighbours(const QStringList& tokens, const WordEmbedding* embedding) {
  if (!embedding || tokens.isEmpty()) return {};
  QStringList distinct;
  for (const QString& token : tokens) distinct.push_back(token.toLower());
  distinct.removeDuplicates();
  // Sorting makes the result independent of the order of the query's words.
  std::sort(distinct.begin(), distinct.end());
  const QSet<QString> queryWords(distinct.begin(), distinct.end());
  QSet<QString> taken;
  QStringList words;
  for (const QString& token : distinct) {
    for (const auto& [word, distance] : embedding->neighbors(token, 4)) {
      // Written as a negation so that a NaN distance is skipped too.
      if (!(distance < 0.95)) continue;
      const QString lower = word.toLower();
      if (queryWords.contains(lower) || taken.contains(lower)) continue;
      taken.insert(lower);
      words.push_back(lower);
    }
  }
  return words;
}

}  // namespace mivo
