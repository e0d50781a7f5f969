// Tokens of a local search and their expansion by word-embedding neighbours. Stateless apart
// from the embedding handed in; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace mivo {

// An English word embedding: nearest neighbours of a word by cosine distance.
class WordEmbedding {
 public:
  virtual ~WordEmbedding() = default;
  // At most `maximumCount` (word, distance) pairs, nearest first.
  virtual std::vector<std::pair<QString, double>> neighbors(const QString& word, int maximumCount) const = 0;
};

// The pieces between separators (characters that are neither letters nor numbers, judged on
// their first code point); `maxSplits` none means no limit.
QStringList keywordTokens(const QString& text, std::optional<int> maxSplits, bool omitEmpty);
QStringList lowercasedTokens(const QString& text);
// Up to 4 neighbours per distinct lower-cased token, nearer than 0.95, none equal to a token,
// each listed once. Empty without an embedding.
QStringList embeddingNeighbours(const QStringList& tokens, const WordEmbedding* embedding);

}  // namespace mivo
