// LibraryQuery: what narrows and orders the library's saves: the search text, the category and
// platform filters and the sort order. A filter or order change applies at once; the search text
// on the next turn of the event loop (search as you type: keys that came together apply together,
// none waits for a pause in the typing). It says inputsChanged when the visible saves are to be
// recomputed, and each property's own signal only when its value changed. QML reaches it as the
// library browser's `query`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <chrono>

#include "Library/LibraryTypes.hpp"

namespace mivo {

class LibraryQuery : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The library browser owns its query.")
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(QString sortName READ sortName WRITE setSortName NOTIFY sortNameChanged)
  Q_PROPERTY(QVariantList sortOptions READ sortOptions CONSTANT)
  Q_PROPERTY(QStringList selectedFilterCategories READ selectedFilterCategories NOTIFY
                 selectedFilterCategoriesChanged)
  Q_PROPERTY(
      QStringList selectedFilterPlatforms READ selectedFilterPlatforms NOTIFY selectedFilterPlatformsChanged)
  Q_PROPERTY(
      bool hasActiveSearchOrFilters READ hasActiveSearchOrFilters NOTIFY hasActiveSearchOrFiltersChanged)
  // The accessibility value follows the count one for one, so both notify on filterCountChanged.
  Q_PROPERTY(int filterCount READ filterCount NOTIFY filterCountChanged)
  Q_PROPERTY(QString filterAccessibilityValue READ filterAccessibilityValue NOTIFY filterCountChanged)

 public:
  static constexpr std::chrono::milliseconds kSearchDebounce{0};

  explicit LibraryQuery(QObject* parent = nullptr);

  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  Q_INVOKABLE void clearSearch() { setSearchText({}); }
  // Applies a pending search text now (tests, and benchmarks).
  void flushSearch();
  // The visible saves were just recomputed with this query, so a pending search text is applied.
  void markApplied() { searchDebounce_.stop(); }

  BookmarkSort bookmarkSort() const { return sort_; }
  void setBookmarkSort(BookmarkSort sort);
  QString sortName() const { return rawValue(sort_); }
  void setSortName(const QString& name);
  QVariantList sortOptions() const;

  const QSet<QString>& categories() const { return categories_; }
  const QSet<QString>& platforms() const { return platforms_; }
  QStringList selectedFilterCategories() const;
  QStringList selectedFilterPlatforms() const;
  Q_INVOKABLE void toggleCategoryFilter(const QString& name);
  Q_INVOKABLE void togglePlatformFilter(const QString& name);
  Q_INVOKABLE void removeCategoryFilter(const QString& name);
  Q_INVOKABLE void removePlatformFilter(const QString& name);
  // Clears the filters and the search text, and applies at once.
  Q_INVOKABLE void clearFilters();
  Q_INVOKABLE QString categoryChipColorRole(const QString& name) const;

  bool hasActiveSearchOrFilters() const;
  int filterCount() const { return static_cast<int>(categories_.size() + platforms_.size()); }
  QString filterAccessibilityValue() const;

 Q_SIGNALS:
  void searchTextChanged();
  void sortNameChanged();
  void selectedFilterCategoriesChanged();
  void selectedFilterPlatformsChanged();
  void hasActiveSearchOrFiltersChanged();
  void filterCountChanged();
  // The visible saves are to be recomputed with the query as it is now.
  void inputsChanged();

 private:
  enum class Apply { now, afterDebounce };
  // Runs `mutate` on the query, notifies what it changed, then applies the query `when`.
  template <class Change>
  void change(Apply when, Change&& mutate);

  QTimer searchDebounce_;
  QString searchText_;
  BookmarkSort sort_ = BookmarkSort::newest;
  QSet<QString> categories_;
  QSet<QString> platforms_;
};

}  // namespace mivo
