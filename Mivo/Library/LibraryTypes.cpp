#include "Library/LibraryTypes.hpp"

namespace mivo {

QString tabTitle(ViewMode mode) {
  return mode == ViewMode::list ? QStringLiteral("Table") : QStringLiteral("Gallery");
}

QString displayName(BookmarkSort sort) { return rawValue(sort); }

QString symbolName(BookmarkSort sort) {
  switch (sort) {
    case BookmarkSort::newest:
      return QStringLiteral("arrow.down");
    case BookmarkSort::oldest:
      return QStringLiteral("arrow.up");
    case BookmarkSort::title:
      return QStringLiteral("textformat");
    case BookmarkSort::category:
      return QStringLiteral("tag");
  }
  return {};
}

}  // namespace mivo
