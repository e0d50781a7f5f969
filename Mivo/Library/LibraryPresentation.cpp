/*
 * Stores the library view's layout, filter panel, search focus and page size, emitting a
 * property's signal only when its value changes.
 */
#include "Library/LibraryPresentation.hpp"

#include <algorithm>

#include "Library/AssignChanged.hpp"

namespace mivo {

void LibraryPresentation::setViewMode(ViewMode mode) {
  if (assignChanged(viewMode_, mode)) Q_EMIT viewModeChanged();
}

void LibraryPresentation::setViewModeName(const QString& name) {
  if (const auto mode = viewModeFromRawValue(name)) setViewMode(*mode);
}

void LibraryPresentation::setShowBookmarkFilters(bool show) {
  if (assignChanged(showFilters_, show)) Q_EMIT showBookmarkFiltersChanged();
}

void LibraryPresentation::setBookmarkSearchFocused(bool focused) {
  if (assignChanged(searchFocused_, focused)) Q_EMIT isBookmarkSearchFocusedChanged();
}

void LibraryPresentation::setPageRows(int rows) {
  // Clamped before the comparison, so 0 or -3 counts as 1 and emits nothing if the value is
  // already 1.
  rows = std::max(1, rows);
  if (rows == pageRows_) return;
  pageRows_ = rows;
  Q_EMIT pageRowsChanged();
}

}  // namespace mivo
