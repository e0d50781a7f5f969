// How the library presents the main window's state types: the layout's tab title, the sort
// orders' names and symbols. Plain functions; any thread.
#pragma once

#include <QString>

#include "MainWindow/MainWindowTypes.hpp"

namespace mivo {

// The tab title: "Table" for list, "Gallery" for grid.
QString tabTitle(ViewMode mode);

// The display name equals the raw value: "Newest", "Oldest", "Name", "Category".
QString displayName(BookmarkSort sort);
QString symbolName(BookmarkSort sort);

}  // namespace mivo
