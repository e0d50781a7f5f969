// The two forms of a resource item: the bookmark service's ResourceItem and the library data
// API's JSON-backed V2LibraryResourceItem, converted through the item's JSON form; and the
// view form QML reads. Pure; any thread.
#pragma once

#include <QVariantMap>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"
#include "Data/V2LibraryRecords.hpp"

namespace mivo {

std::vector<V2LibraryResourceItem> toLibraryItems(const std::vector<ResourceItem>& items);
// Items whose JSON form does not decode are left out.
std::vector<ResourceItem> fromLibraryItems(const std::vector<V2LibraryResourceItem>& items);
// The whole item as a JSON object (what the inspector selection carries), and back.
QVariantMap resourceItemVariant(const ResourceItem& item);
std::optional<ResourceItem> resourceItemFromVariant(const QVariantMap& map);

}  // namespace mivo
