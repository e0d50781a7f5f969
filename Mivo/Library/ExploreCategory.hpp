// The records that describe the shape of the library: ExploreCategory (one category with its
// count and example titles) and InsightsData (the statistics payload of the "insights" route)
// with their JSON forms, and the categories the Explore screen derives from the saves.
// Plain values and pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

struct ExploreCategory {
  QString type;
  qint64 count = 0;
  QStringList examples;

  const QString& id() const { return type; }
  bool operator==(const ExploreCategory&) const = default;
};

struct InsightsNameCount {
  QString name;
  qint64 count = 0;
};

struct InsightsData {
  std::optional<qint64> totalCount, thisWeekCount, thisMonthCount;
  std::optional<std::map<QString, qint64>> typeBreakdown;
  std::optional<std::vector<InsightsNameCount>> topCategories;
  std::optional<std::vector<ExploreCategory>> exploreCategories;
  std::optional<std::vector<InsightsNameCount>> topPeople, topOrganizations, topTopics;
  std::optional<bool> cached;

  // Throws std::invalid_argument when a present, non-null key has the wrong shape.
  static InsightsData decode(const nlohmann::json& object);
  nlohmann::json encode() const;
};

// The Explore screen's categories: one per category text of the saves ("Other", empty and
// missing left out), with up to three example texts, largest count first.
std::vector<ExploreCategory> exploreCategoriesFromSaves(const BookmarkRows& saves);
// The categories whose type contains `filter` (ignoring case and diacritics); all for an empty filter.
std::vector<ExploreCategory> filterExploreCategories(const std::vector<ExploreCategory>& categories,
                                                     const QString& filter);

}  // namespace mivo
