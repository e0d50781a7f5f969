// Orderings shared by the collection views and the library page: collections grouped by kind,
// and kind groups ordered by kind. Stable; text compared with the current locale, ignoring case.
// Pure; any thread.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "Collections/CustomCollectionRecords.hpp"

namespace mivo {

using CollectionKindGroup = std::pair<QString, std::vector<MacCustomCollection>>;

// One group per distinct kind (exact text), in order of first appearance; members keep input order.
std::vector<CollectionKindGroup> groupCollectionsByKind(const std::vector<MacCustomCollection>& collections);
// Kind ascending, localized and case-insensitive; equal kinds keep their order.
void sortCollectionKindGroups(std::vector<CollectionKindGroup>& groups);

// Localized, case-insensitive "contains" of the overview's search.
bool localizedContains(const QString& haystack, const QString& needle);

}  // namespace mivo
