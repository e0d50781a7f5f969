// The orderings and derived lists the library views share: the stable sorts of resources and
// categories, resource identity, the merge of two resource lists, the recent list, the folder
// of a library snapshot, the chip order and the visible rows of the library page, and the
// (name, count) order of the digest. Every sort is stable; names and types compare with the
// current locale ignoring case; a missing date is the distant past. Pure; any thread.
#pragma once

#include <QMap>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"
#include "Library/ExploreCategory.hpp"

namespace mivo {

struct V2LibraryFolder;
using LibraryResourcesByType = QMap<QString, std::vector<ResourceItem>>;
using NameCount = std::pair<QString, qint64>;

// The identity of a resource: its docId when present (even empty), else type and name lower-cased.
QString resourceItemKey(const ResourceItem& item);

// R1: newest first, then name.
void sortResourceItems(std::vector<ResourceItem>& items);
// R2: newest first, then more mentions, then name.
void sortRecentResources(std::vector<ResourceItem>& items);
// C: larger count first, then type.
void sortExploreCategories(std::vector<ExploreCategory>& categories);
// Count, largest first; ties keep their order.
void sortNameCountsDescending(std::vector<NameCount>& pairs);

// The first list then the second, first of each identity kept, ordered by R1.
std::vector<ResourceItem> mergeResourceItems(const std::vector<ResourceItem>& first,
                                             const std::vector<ResourceItem>& second);
// Books, films, series, songs and recipes by R2, distinct, at most 12.
std::vector<ResourceItem> recentLibraryResources(const LibraryResourcesByType& resourcesByType);

// The category of one folder of a snapshot, or none (an unknown type, or nothing in it).
std::optional<ExploreCategory> folderCategory(const QString& type, qint64 count, const QStringList& examples,
                                              const LibraryResourcesByType& resourcesByType);
// Recipe, Song, Book, Movie and TV Show first (when present), then the rest in their order.
std::vector<ExploreCategory> orderedLibraryCategories(const std::vector<ExploreCategory>& categories);
// The rows of the library page: the chosen type's items (all types when none), distinct by id,
// narrowed by the trimmed search text over name, subtitle and type, newest first then by name.
std::vector<ResourceItem> visibleLibraryResources(const LibraryResourcesByType& resourcesByType,
                                                  const std::optional<QString>& selectedType,
                                                  const QString& searchText);
// The folder a resource opens in: the category of its type, else the first whose items hold it.
std::optional<ExploreCategory> folderForResource(const ResourceItem& item,
                                                 const std::vector<ExploreCategory>& categories,
                                                 const LibraryResourcesByType& resourcesByType);
// The request limit of a category page: its count clamped to 50...500.
int categoryLoadLimit(qint64 count);

}  // namespace mivo
