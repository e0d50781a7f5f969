// Local refinement of an answer's resources by a follow-up chip: keyword filtering with hit
// counts, a chip label matched against the decade and genre word tables, and the refinement
// chips (the best-filled decades and "Show all"). Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Bookmarks/AskRecords.hpp"

namespace mivo {

struct KeywordHit {
  ResourceCard card;
  int hits = 0;
};

// The cards holding any keyword (lower-cased) in name, overview or year, most hits first,
// equal counts in input order.
std::vector<ResourceCard> filterResources(const QStringList& keywords,
                                          const std::vector<ResourceCard>& resources);
// `keywords` already lower-cased; none when no keyword occurs.
std::optional<KeywordHit> keywordHits(const ResourceCard& card, const QStringList& keywords);
// The cards the first decade or genre trigger word in `query` (lower-cased) selects; none when
// no trigger occurs or it selects nothing.
std::optional<std::vector<ResourceCard>> resourcesMatching(const QString& query,
                                                           const std::vector<ResourceCard>& resources);
bool matchesGenre(const ResourceCard& card, const QStringList& words);
std::vector<ChipData> refinementChips(const std::vector<ResourceCard>& results,
                                      const std::vector<ResourceCard>& allResources);
QString decadeLabel(int decade);
// A whole decimal integer with an optional sign, nothing else; none otherwise.
std::optional<int> readYear(const std::optional<QString>& year);

}  // namespace mivo
