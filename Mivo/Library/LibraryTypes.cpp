/*
 * Converts the view modes and sort orders to and from their raw names through two tables indexed
 * by enum value, and supplies their titles and symbols. The name shown for a sort is its raw name,
 * so changing one changes the other.
 */
#include "Library/LibraryTypes.hpp"

#include <array>

namespace mivo {
namespace {

// The position of a name is the numeric value of its enumerator, so tables and enums must keep the
// same order and length.
constexpr std::array<const char*, 2> kViewModes{"list", "grid"};
constexpr std::array<const char*, 4> kSorts{"Newest", "Oldest", "Name", "Category"};

template <class Enum, size_t N>
std::optional<Enum> fromRaw(const QString& raw, const std::array<const char*, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    // The match is exact, including case: "Oldest" is found at index 1 and cast to that
    // enumerator, while "oldest" gives none.
    if (raw == QLatin1String(names[i])) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

QString rawValue(ViewMode mode) { return QLatin1String(kViewModes[static_cast<size_t>(mode)]); }
std::optional<ViewMode> viewModeFromRawValue(const QString& raw) {
  return fromRaw<ViewMode>(raw, kViewModes);
}

QString rawValue(BookmarkSort sort) { return QLatin1String(kSorts[static_cast<size_t>(sort)]); }
std::optional<BookmarkSort> bookmarkSortFromRawValue(const QString& raw) {
  return fromRaw<BookmarkSort>(raw, kSorts);
}
const std::vector<BookmarkSort>& allBookmarkSorts() {
  static const std::vector<BookmarkSort> all{BookmarkSort::newest, BookmarkSort::oldest, BookmarkSort::title,
                                             BookmarkSort::category};
  return all;
}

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
  // Reached only by a value outside the four enumerators.
  return {};
}

}  // namespace mivo
