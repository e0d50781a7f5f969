// The rules of the Mentions section of the detail page: which mentioned resources show as
// cards, how a resource card looks by its kind, and the people-and-topics block's categories and
// summary line. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "Bookmarks/BookmarkParts.hpp"

namespace mivo {

// The resources whose lower-cased type is one of the mention kinds, in stored order.
std::vector<Resource> mentionResources(const std::optional<std::vector<Resource>>& resources);
// All of them when expanded or when there are at most three, else the first three.
size_t displayedMentionCount(size_t total, bool showAll);

// Named tints of the resource cards and entity categories.
enum class KindTint { red, orange, purple, gray, accent, blue, green };

struct ResourceCardLook {
  QString symbol;
  KindTint tint = KindTint::gray;
  double tileHeight = 60;  // 44 for audio kinds
  QString trailingSymbol;
  QString typeLabel;  // "tv show" → "Tv Show"
  QString helpText;   // "Open " + name, or "Open resource"
  bool operator==(const ResourceCardLook&) const = default;
};
ResourceCardLook resourceCardLook(const Resource& resource);

struct EntityCategory {
  QString title;  // also the key of the expanded set
  QString symbol;
  KindTint tint;
  QStringList items;
};
// The present categories (non-empty lists) in the order People, Organizations, Places, Topics.
std::vector<EntityCategory> entityCategories(const BookmarkEntities& entities);
// "3 People • 5 Topics".
QString entitySummaryText(const BookmarkEntities& entities);

}  // namespace mivo
