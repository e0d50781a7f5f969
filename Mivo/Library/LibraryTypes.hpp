// The library's layout and sort order, and how it presents them: the layout's tab title, the sort
// orders' names and symbols. Plain values and functions; any thread.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Data/SidebarItem.hpp"

namespace mivo {

enum class ViewMode { list, grid };
QString rawValue(ViewMode mode);
std::optional<ViewMode> viewModeFromRawValue(const QString& raw);

enum class BookmarkSort { newest, oldest, title, category };
QString rawValue(BookmarkSort sort);
std::optional<BookmarkSort> bookmarkSortFromRawValue(const QString& raw);
const std::vector<BookmarkSort>& allBookmarkSorts();

// The tab title: "Table" for list, "Gallery" for grid.
QString tabTitle(ViewMode mode);

// The display name equals the raw value: "Newest", "Oldest", "Name", "Category".
QString displayName(BookmarkSort sort);
QString symbolName(BookmarkSort sort);

}  // namespace mivo
