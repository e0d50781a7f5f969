/*
 * Narrows a list of resource cards by matching text and years, and proposes chips for the next
 * narrowing. filterResources ranks cards by how many keywords they hold, while resourcesMatching
 * turns a phrase into a year range or a genre word list through two constant tables.
 * refinementChips counts the decades in the shown results, then runs filterResources over the full
 * list to leave out decade chips that would not narrow it.
 */
#include "Ask/ResourceRefinement.hpp"

#include <QHash>
#include <algorithm>

namespace mivo {

namespace {

// Both years are inclusive, so 1980 to 1989 covers the whole decade.
struct DecadeRow {
  QStringList triggers;
  int from, to;
};

// Triggers are looked for in the query, words in the card: a "sci-fi" query can select a card that
// only mentions a robot.
struct GenreRow {
  QStringList triggers;
  QStringList words;
};

const std::vector<DecadeRow>& decadeQueryTable() {
  static const std::vector<DecadeRow> rows{
      {{"2020s", "recent", "latest"}, 2020, 2099},
      {{"2010s"}, 2010, 2019},
      {{"2000s"}, 2000, 2009},
      {{"90s", "1990s", "nineties"}, 1990, 1999},
      {{"80s", "1980s", "eighties"}, 1980, 1989},
      {{"70s", "1970s", "seventies"}, 1970, 1979},
      {{"classic", "vintage", "before 1980"}, 1900, 1979},
  };
  return rows;
}

const std::vector<GenreRow>& genreQueryTable() {
  static const std::vector<GenreRow> rows{
      {{"action"}, {"action", "fight", "battle", "war", "chase", "combat"}},
      {{"comedy", "comedies", "funny"}, {"comedy", "humor", "funny", "laugh", "hilarious"}},
      {{"sci-fi", "scifi", "science fiction"}, {"future", "space", "robot", "alien", "virtual", "cyber"}},
      {{"thriller", "suspense"}, {"thriller", "suspense", "tension", "mystery", "murder"}},
      {{"drama"}, {"drama", "emotional", "relationship", "family", "struggle"}},
      {{"horror"}, {"horror", "fear", "terror", "scary", "ghost", "monster"}},
      {{"romance", "romantic"}, {"romance", "love", "romantic", "relationship"}},
      {{"animated", "animation"}, {"animated", "animation", "cartoon", "pixar", "disney"}},
  };
  return rows;
}

std::optional<std::vector<ResourceCard>> nonEmpty(std::vector<ResourceCard> cards) {
  if (cards.empty()) return std::nullopt;
  return cards;
}

}  // namespace

std::optional<int> readYear(const std::optional<QString>& year) {
  if (!year || year->isEmpty()) return std::nullopt;
  qsizetype at = 0;
  if (year->at(0) == QLatin1Char('+') || year->at(0) == QLatin1Char('-')) at = 1;
  if (at == year->size()) return std::nullopt;
  // Checked by hand because toInt alone would accept surrounding white space, so "1999 " gives
  // none here.
  for (qsizetype i = at; i < year->size(); ++i) {
    const char16_t c = year->at(i).unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  // Digits too large for an int clear ok and give none.
  const int value = year->toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<KeywordHit> keywordHits(const ResourceCard& card, const QStringList& keywords) {
  const QString text = (card.name + QLatin1Char(' ') + card.overview.value_or(QString()) + QLatin1Char(' ') +
                        card.year.value_or(QString()))
                           .toLower();
  int hits = 0;
  // Each keyword counts once however often it occurs, and matches inside longer words too.
  for (const QString& keyword : keywords)
    if (text.contains(keyword)) ++hits;
  if (hits == 0) return std::nullopt;
  return KeywordHit{card, hits};
}

std::vector<ResourceCard> filterResources(const QStringList& keywords,
                                          const std::vector<ResourceCard>& resources) {
  // keywordHits lower-cases only the card's text, so a keyword left in capitals would never match.
  QStringList lowered;
  for (const QString& keyword : keywords) lowered << keyword.toLower();
  std::vector<KeywordHit> hits;
  for (const ResourceCard& card : resources)
    if (auto hit = keywordHits(card, lowered)) hits.push_back(std::move(*hit));
  // The sort must be stable to keep cards with equal hits in input order.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const KeywordHit& a, const KeywordHit& b) { return a.hits > b.hits; });
  std::vector<ResourceCard> cards;
  cards.reserve(hits.size());
  for (KeywordHit& hit : hits) cards.push_back(std::move(hit.card));
  return cards;
}

bool matchesGenre(const ResourceCard& card, const QStringList& words) {
  const QString text = (card.name + QLatin1Char(' ') + card.overview.value_or(QString())).toLower();
  return std::any_of(words.begin(), words.end(), [&](const QString& word) { return text.contains(word); });
}

std::optional<std::vector<ResourceCard>> resourcesMatching(const QString& query,
                                                           const std::vector<ResourceCard>& resources) {
  if (resources.empty()) return std::nullopt;
  // Decades are tried before genres, and the first trigger found decides alone. "recent comedy"
  // selects the years 2020 to 2099 and never reaches the comedy row, even when no card has such a
  // year.
  for (const DecadeRow& row : decadeQueryTable()) {
    for (const QString& trigger : row.triggers) {
      if (!query.contains(trigger)) continue;
      std::vector<ResourceCard> cards;
      for (const ResourceCard& card : resources) {
        const auto year = readYear(card.year);
        // A card without a readable year is in no decade.
        if (year && *year >= row.from && *year <= row.to) cards.push_back(card);
      }
      return nonEmpty(std::move(cards));
    }
  }
  for (const GenreRow& row : genreQueryTable()) {
    for (const QString& trigger : row.triggers) {
      if (!query.contains(trigger)) continue;
      std::vector<ResourceCard> cards;
      for (const ResourceCard& card : resources)
        if (matchesGenre(card, row.words)) cards.push_back(card);
      return nonEmpty(std::move(cards));
    }
  }
  return std::nullopt;
}

QString decadeLabel(int decade) {
  switch (decade) {
    case 1970:
      return QStringLiteral("From the 70s");
    case 1980:
      return QStringLiteral("From the 80s");
    case 1990:
      return QStringLiteral("From the 90s");
    default:
      return QStringLiteral("From the %1s").arg(decade);
  }
}

std::vector<ChipData> refinementChips(const std::vector<ResourceCard>& results,
                                      const std::vector<ResourceCard>& allResources) {
  // Decades in the order first seen, so equal counts keep a stable order.
  std::vector<std::pair<int, int>> decades;
  for (const ResourceCard& card : results) {
    const auto year = readYear(card.year);
    if (!year) continue;
    // Integer division drops the last digit: 1987 / 10 * 10 is 1980.
    const int decade = *year / 10 * 10;
    const auto at =
        std::find_if(decades.begin(), decades.end(), [&](const auto& d) { return d.first == decade; });
    if (at == decades.end())
      decades.emplace_back(decade, 1);
    else
      ++at->second;
  }
  std::stable_sort(decades.begin(), decades.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<ChipData> chips;
  for (size_t i = 0; i < decades.size() && i < 2; ++i) {
    QStringList years;
    // The chip's keywords are the ten years as text, "1980" to "1989", since a tap filters by
    // words and not by a range.
    for (int y = decades[i].first; y <= decades[i].first + 9; ++y) years << QString::number(y);
    // Counted with the same filter over the full list, so a year mentioned in a name or overview
    // counts as well.
    const size_t kept = filterResources(years, allResources).size();
    // A chip that keeps nothing or keeps every card would not refine anything. With 12 cards, 1 to
    // 11 must remain.
    if (kept >= 1 && kept < allResources.size())
      chips.push_back({QUuid::createUuid(), decadeLabel(decades[i].first), years});
  }
  // Offered only when the results are fewer than the full list; it carries no keywords.
  if (results.size() < allResources.size())
    chips.push_back({QUuid::createUuid(), QStringLiteral("Show all"), {}});
  if (chips.size() > 3) chips.resize(3);
  return chips;
}

}  // namespace mivo
