/*
 * Sorts, merges and narrows resource lists and picks their folders, working on the arguments
 * alone. Duplicates are dropped in order of appearance, so whatever is joined or sorted first
 * decides which copy survives: mergeResourceItems() drops before it sorts,
 * recentLibraryResources() sorts before it drops. Those two tell items apart by resourceItemKey(),
 * while the page rows and the folder lookup use the item's id().
 */
#include "Library/LibraryOrderings.hpp"

#include <QSet>
#include <algorithm>
#include <limits>

#include "Library/LibraryText.hpp"
#include "Library/ResourceTypePresentation.hpp"

namespace mivo {

namespace {

// Negative infinity puts undated items after dated ones and makes two undated items equal, so the
// next criterion decides between them.
double dateKey(const ResourceItem& item) {
  return item.createdAt.value_or(-std::numeric_limits<double>::infinity());
}

std::vector<ResourceItem> distinctBy(std::vector<ResourceItem> items, QString (*key)(const ResourceItem&)) {
  QSet<QString> seen;
  std::vector<ResourceItem> kept;
  for (ResourceItem& item : items) {
    // Taken before the item is moved into the result, as a moved-from item no longer has reliable
    // fields.
    const QString k = key(item);
    if (seen.contains(k)) continue;
    seen.insert(k);
    kept.push_back(std::move(item));
  }
  return kept;
}

// Wraps the member function in the plain function pointer that distinctBy() takes.
QString rowId(const ResourceItem& item) { return item.id(); }

}  // namespace

QString resourceItemKey(const ResourceItem& item) {
  // A copy with a docId and one without get different keys, such as "d1" and "book|dune", so lists
  // that hold both keep both.
  if (item.docId) return *item.docId;
  return item.type.toLower() + QLatin1Char('|') + item.name.toLower();
}

void sortResourceItems(std::vector<ResourceItem>& items) {
  // Built once for the whole sort rather than in each comparison.
  const QCollator collator = caseInsensitiveCollator();
  std::stable_sort(items.begin(), items.end(), [&](const ResourceItem& a, const ResourceItem& b) {
    if (dateKey(a) != dateKey(b)) return dateKey(a) > dateKey(b);
    return collator.compare(a.name, b.name) < 0;
  });
}

void sortRecentResources(std::vector<ResourceItem>& items) {
  const QCollator collator = caseInsensitiveCollator();
  std::stable_sort(items.begin(), items.end(), [&](const ResourceItem& a, const ResourceItem& b) {
    if (dateKey(a) != dateKey(b)) return dateKey(a) > dateKey(b);
    // Of two items with the same date, one with 5 mentions comes before one with 2; the name
    // matters only when the mentions are equal too.
    if (a.mentionCount != b.mentionCount) return a.mentionCount > b.mentionCount;
    return collator.compare(a.name, b.name) < 0;
  });
}

void sortExploreCategories(std::vector<ExploreCategory>& categories) {
  const QCollator collator = caseInsensitiveCollator();
  std::stable_sort(categories.begin(), categories.end(),
                   [&](const ExploreCategory& a, const ExploreCategory& b) {
                     // Song 4, Book 4 and Movie 9 become Movie, Book, Song.
                     if (a.count != b.count) return a.count > b.count;
                     return collator.compare(a.type, b.type) < 0;
                   });
}

void sortNameCountsDescending(std::vector<NameCount>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const NameCount& a, const NameCount& b) { return a.second > b.second; });
}

std::vector<ResourceItem> mergeResourceItems(const std::vector<ResourceItem>& first,
                                             const std::vector<ResourceItem>& second) {
  std::vector<ResourceItem> all = first;
  all.insert(all.end(), second.begin(), second.end());
  // The first list's copy wins even when the second list holds a newer one; the sort afterwards
  // only places the survivors.
  std::vector<ResourceItem> kept = distinctBy(std::move(all), resourceItemKey);
  sortResourceItems(kept);
  return kept;
}

std::vector<ResourceItem> recentLibraryResources(const LibraryResourcesByType& resourcesByType) {
  std::vector<ResourceItem> all;
  // The order of types here shows only among items that tie on date, mentions and name, since the
  // sort is stable.
  for (const char* type : {"Book", "Movie", "TV Show", "Song", "Recipe"}) {
    const auto it = resourcesByType.constFind(QString::fromLatin1(type));
    if (it != resourcesByType.constEnd()) all.insert(all.end(), it->begin(), it->end());
  }
  sortRecentResources(all);
  // After the sort, so the newest copy of each identity is the one kept, and before the cut, so
  // duplicates don't use up the 12 places.
  std::vector<ResourceItem> kept = distinctBy(std::move(all), resourceItemKey);
  if (kept.size() > 12) kept.resize(12);
  return kept;
}

std::optional<ExploreCategory> folderCategory(const QString& type, qint64 count, const QStringList& examples,
                                              const LibraryResourcesByType& resourcesByType) {
  if (!knownLibraryTypes().contains(type)) return std::nullopt;
  const std::vector<ResourceItem> items = resourcesByType.value(type);
  // A stated count of 3 with 5 items at hand gives 5. A folder is left out only when neither
  // source has anything.
  const qint64 total = std::max<qint64>(count, static_cast<qint64>(items.size()));
  if (total == 0) return std::nullopt;
  QStringList shown = examples;
  // Given examples are used as they are; otherwise the names of up to three items stand in, in
  // list order.
  if (shown.isEmpty()) {
    for (size_t i = 0; i < items.size() && i < 3; ++i) shown.push_back(items[i].name);
  }
  return ExploreCategory{type, total, shown};
}

std::vector<ExploreCategory> orderedLibraryCategories(const std::vector<ExploreCategory>& categories) {
  static const QStringList front{QStringLiteral("Recipe"), QStringLiteral("Song"), QStringLiteral("Book"),
                                 QStringLiteral("Movie"), QStringLiteral("TV Show")};
  std::vector<ExploreCategory> ordered;
  // [Podcast, Book, Recipe] becomes [Recipe, Book, Podcast]. Each front type contributes its first
  // category only.
  for (const QString& type : front) {
    const auto it = std::find_if(categories.begin(), categories.end(),
                                 [&](const ExploreCategory& c) { return c.type == type; });
    if (it != categories.end()) ordered.push_back(*it);
  }
  for (const ExploreCategory& category : categories)
    if (!front.contains(category.type)) ordered.push_back(category);
  return ordered;
}

std::vector<ResourceItem> visibleLibraryResources(const LibraryResourcesByType& resourcesByType,
                                                  const std::optional<QString>& selectedType,
                                                  const QString& searchText) {
  std::vector<ResourceItem> source;
  if (selectedType) {
    source = resourcesByType.value(*selectedType);
  } else {
    // QMap iterates in key order, so when an id occurs under several types, the copy under the
    // type that sorts first is kept.
    for (const auto& items : resourcesByType) source.insert(source.end(), items.begin(), items.end());
  }
  std::vector<ResourceItem> rows = distinctBy(std::move(source), rowId);
  const QString query = searchText.trimmed();
  if (!query.isEmpty()) {
    // A row stays when any of the three fields contains the query; a missing subtitle simply
    // doesn't match.
    std::erase_if(rows, [&](const ResourceItem& item) {
      return !searchContains(item.name, query) && !(item.subtitle && searchContains(*item.subtitle, query)) &&
             !searchContains(item.type, query);
    });
  }
  sortResourceItems(rows);
  return rows;
}

std::optional<ExploreCategory> folderForResource(const ResourceItem& item,
                                                 const std::vector<ExploreCategory>& categories,
                                                 const LibraryResourcesByType& resourcesByType) {
  for (const ExploreCategory& category : categories)
    if (category.type == item.type) return category;
  const QString id = item.id();
  // Reached when no category has the item's own type: the item may still be listed by id under
  // another one. The order of the categories decides between several.
  for (const ExploreCategory& category : categories) {
    const auto it = resourcesByType.constFind(category.type);
    if (it == resourcesByType.constEnd()) continue;
    if (std::any_of(it->begin(), it->end(), [&](const ResourceItem& other) { return other.id() == id; }))
      return category;
  }
  return std::nullopt;
}

// 0 gives 50, 120 stays 120 and 9000 gives 500. Clamping before the cast keeps a huge count from
// overflowing int.
int categoryLoadLimit(qint64 count) { return static_cast<int>(std::clamp<qint64>(count, 50, 500)); }

}  // namespace mivo
