/*
 * Groups with a linear scan over the groups found so far, sorts groups through a locale-aware
 * collator, and matches search text by lowercasing both sides in the current locale.
 */
#include "Collections/CollectionOrderings.hpp"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace mivo {

std::vector<CollectionKindGroup> groupCollectionsByKind(const std::vector<MacCustomCollection>& collections) {
  std::vector<CollectionKindGroup> groups;
  for (const MacCustomCollection& collection : collections) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const CollectionKindGroup& g) { return g.first == collection.kind; });
    if (group == groups.end()) {
      groups.push_back({collection.kind, {}});
      // push_back may reallocate and invalidate iterators, so the new group's position is taken
      // afresh.
      group = std::prev(groups.end());
    }
    group->second.push_back(collection);
  }
  return groups;
}

void sortCollectionKindGroups(std::vector<CollectionKindGroup>& groups) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // "Books" and "books" form separate groups but compare equal here, so only a stable sort keeps
  // their first-seen order.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const CollectionKindGroup& a, const CollectionKindGroup& b) {
                     return collator.compare(a.first, b.first) < 0;
                   });
}

bool localizedContains(const QString& haystack, const QString& needle) {
  const QLocale locale;
  return locale.toLower(haystack).contains(locale.toLower(needle));
}

}  // namespace mivo
