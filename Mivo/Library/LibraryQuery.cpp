/*
 * Holds the search text, filters and sort order, and tells listeners when the saves must be
 * filtered again. Setters pass their edit to change(), which compares the state before and after,
 * emits the signals of what differs, and then either emits inputsChanged or starts the search
 * timer.
 */
#include "Library/LibraryQuery.hpp"

#include <QVariantMap>
#include <algorithm>

#include "Data/CountText.hpp"
#include "Library/FilterPresentation.hpp"

namespace mivo {
namespace {

QStringList sortedList(const QSet<QString>& set) {
  // QSet has no fixed order, so sorting keeps the list given to QML the same for the same filters.
  QStringList list(set.cbegin(), set.cend());
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace

LibraryQuery::LibraryQuery(QObject* parent) : QObject(parent) {
  searchDebounce_.setSingleShot(true);
  searchDebounce_.setInterval(kSearchDebounce);
  connect(&searchDebounce_, &QTimer::timeout, this, &LibraryQuery::inputsChanged);
}

template <class Change>
void LibraryQuery::change(Apply when, Change&& mutate) {
  // Copies of the old state are needed because mutate() may alter several values at once, as
  // clearFilters() does.
  const QString text = searchText_;
  const BookmarkSort sort = sort_;
  const QSet<QString> categories = categories_;
  const QSet<QString> platforms = platforms_;
  const bool active = hasActiveSearchOrFilters();
  const int count = filterCount();
  mutate();
  const bool textChanged = searchText_ != text;
  // Property signals go out after the whole edit and before inputsChanged, so listeners see the
  // finished state.
  if (textChanged) Q_EMIT searchTextChanged();
  if (sort_ != sort) Q_EMIT sortNameChanged();
  if (categories_ != categories) Q_EMIT selectedFilterCategoriesChanged();
  if (platforms_ != platforms) Q_EMIT selectedFilterPlatformsChanged();
  if (filterCount() != count) Q_EMIT filterCountChanged();
  if (hasActiveSearchOrFilters() != active) Q_EMIT hasActiveSearchOrFiltersChanged();
  if (when == Apply::now) {
    // Stopping the timer lets a waiting search text go out with this change: typing and then
    // toggling a filter in the same turn gives one inputsChanged, not two.
    markApplied();
    Q_EMIT inputsChanged();
  } else if (textChanged) {
    searchDebounce_.start();
  }
}

void LibraryQuery::setSearchText(const QString& text) {
  if (text == searchText_) return;
  change(Apply::afterDebounce, [&] { searchText_ = text; });
}

void LibraryQuery::flushSearch() {
  // An inactive timer means no text is waiting, so nothing is emitted.
  if (!searchDebounce_.isActive()) return;
  markApplied();
  Q_EMIT inputsChanged();
}

void LibraryQuery::setBookmarkSort(BookmarkSort sort) {
  if (sort == sort_) return;
  change(Apply::now, [&] { sort_ = sort; });
}

void LibraryQuery::setSortName(const QString& name) {
  // A name that matches no sort order leaves the current one.
  if (const auto sort = bookmarkSortFromRawValue(name)) setBookmarkSort(*sort);
}

QVariantList LibraryQuery::sortOptions() const {
  QVariantList options;
  for (BookmarkSort sort : allBookmarkSorts()) {
    options.push_back(QVariantMap{{QStringLiteral("name"), displayName(sort)},
                                  {QStringLiteral("symbol"), symbolName(sort)}});
  }
  return options;
}

QStringList LibraryQuery::selectedFilterCategories() const { return sortedList(categories_); }
QStringList LibraryQuery::selectedFilterPlatforms() const { return sortedList(platforms_); }

void LibraryQuery::toggleCategoryFilter(const QString& name) {
  change(Apply::now, [&] {
    // QSet::remove returns false when the name was absent, which is the case where the toggle must
    // add it.
    if (!categories_.remove(name)) categories_.insert(name);
  });
}

void LibraryQuery::togglePlatformFilter(const QString& name) {
  change(Apply::now, [&] {
    if (!platforms_.remove(name)) platforms_.insert(name);
  });
}

void LibraryQuery::removeCategoryFilter(const QString& name) {
  if (categories_.contains(name)) change(Apply::now, [&] { categories_.remove(name); });
}

void LibraryQuery::removePlatformFilter(const QString& name) {
  if (platforms_.contains(name)) change(Apply::now, [&] { platforms_.remove(name); });
}

void LibraryQuery::clearFilters() {
  // One edit for all three, so inputsChanged is emitted once, even if nothing was set.
  change(Apply::now, [&] {
    categories_.clear();
    platforms_.clear();
    searchText_.clear();
  });
}

QString LibraryQuery::categoryChipColorRole(const QString& name) const {
  switch (categoryChipColor(name)) {
    case ChipColorRole::accent:
      return QStringLiteral("accent");
    case ChipColorRole::green:
      return QStringLiteral("green");
    case ChipColorRole::textBackground:
      return QStringLiteral("textBackground");
    case ChipColorRole::unemphasizedSelection:
      return QStringLiteral("unemphasizedSelection");
  }
  return {};
}

bool LibraryQuery::hasActiveSearchOrFilters() const {
  return !categories_.isEmpty() || !platforms_.isEmpty() || !searchText_.isEmpty();
}

QString LibraryQuery::filterAccessibilityValue() const {
  // Only category and platform filters count here; a search text alone still reads as no filters
  // applied.
  const int count = filterCount();
  return count > 0 ? countText(count) + QStringLiteral(" filters applied")
                   : QStringLiteral("No filters applied");
}

}  // namespace mivo
