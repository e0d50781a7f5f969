// The library part of the main window's state and its operations: the sidebar selection it
// shows, search, filters, order and layout; the visible saves (a VisibleSavesModel recomputed at
// once on a filter, order or selection change and 0.2 s after the search text last changed);
// click, range and keyboard selection (held by the window's WindowNavigation, which it shares
// with the window controller); single and bulk delete; opening the selected saves' links
// (at most kOpenBatchSize at a time, each batch confirmed); and the library refresh. Saves come
// from a LibrarySaveSource, outside effects go through LibraryActions. The multi-selection is
// presented in the visible order, and the save shown in the inspector is the most recently
// clicked one still selected. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

#include "Data/QmlInstance.hpp"
#include "Library/LibraryActions.hpp"
#include "Library/LibrarySaveSource.hpp"
#include "Library/LibraryTypes.hpp"
#include "Library/VisibleSavesModel.hpp"
#include "Window/WindowNavigation.hpp"

namespace mivo {

class LibraryBrowser : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* model READ model CONSTANT)
  Q_PROPERTY(QString sidebarCase READ sidebarCase NOTIFY stateChanged)
  Q_PROPERTY(QString libraryTitle READ libraryTitle NOTIFY stateChanged)
  Q_PROPERTY(QString savedCountText READ savedCountText NOTIFY stateChanged)
  Q_PROPERTY(int visibleCount READ visibleCount NOTIFY stateChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY stateChanged)
  Q_PROPERTY(QString statusNote READ statusNote NOTIFY stateChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
  Q_PROPERTY(QString viewMode READ viewModeName WRITE setViewModeName NOTIFY stateChanged)
  Q_PROPERTY(QString sortName READ sortName WRITE setSortName NOTIFY stateChanged)
  Q_PROPERTY(QVariantList sortOptions READ sortOptions CONSTANT)
  Q_PROPERTY(QStringList selectedFilterCategories READ selectedFilterCategories NOTIFY stateChanged)
  Q_PROPERTY(QStringList selectedFilterPlatforms READ selectedFilterPlatforms NOTIFY stateChanged)
  Q_PROPERTY(QVariantList categoryFilterOptions READ categoryFilterOptions NOTIFY stateChanged)
  Q_PROPERTY(QVariantList platformFilterOptions READ platformFilterOptions NOTIFY stateChanged)
  Q_PROPERTY(
      bool showBookmarkFilters READ showBookmarkFilters WRITE setShowBookmarkFilters NOTIFY stateChanged)
  Q_PROPERTY(bool hasActiveSearchOrFilters READ hasActiveSearchOrFilters NOTIFY stateChanged)
  Q_PROPERTY(int filterCount READ filterCount NOTIFY stateChanged)
  Q_PROPERTY(QString filterAccessibilityValue READ filterAccessibilityValue NOTIFY stateChanged)
  Q_PROPERTY(QString selectedBookmarkId READ selectedBookmarkId NOTIFY stateChanged)
  Q_PROPERTY(int multiSelectedCount READ multiSelectedCount NOTIFY stateChanged)
  Q_PROPERTY(QString pendingBookmarkDeleteID READ pendingBookmarkDeleteID NOTIFY stateChanged)
  Q_PROPERTY(bool showBulkOpenConfirmation READ showBulkOpenConfirmation NOTIFY stateChanged)
  Q_PROPERTY(bool showBulkDeleteConfirmation READ showBulkDeleteConfirmation NOTIFY stateChanged)
  Q_PROPERTY(bool isBulkDeleteInFlight READ isBulkDeleteInFlight NOTIFY stateChanged)
  Q_PROPERTY(bool canOpenAll READ canOpenAll NOTIFY stateChanged)
  Q_PROPERTY(QString bulkOpenButtonTitle READ bulkOpenButtonTitle NOTIFY stateChanged)
  Q_PROPERTY(QString bulkOpenMessage READ bulkOpenMessage NOTIFY stateChanged)
  Q_PROPERTY(QString bulkDeleteButtonTitle READ bulkDeleteButtonTitle NOTIFY stateChanged)
  Q_PROPERTY(bool isBookmarkSearchFocused READ isBookmarkSearchFocused WRITE setBookmarkSearchFocused NOTIFY
                 stateChanged)
  Q_PROPERTY(QVariantList galleryStrip READ galleryStrip NOTIFY stateChanged)

 public:
  static constexpr int kRefreshLimit = 10000;
  static constexpr int kGalleryStripLimit = 8;
  // Links opened by one confirmation of "Open All"; the rest ask again.
  static constexpr int kOpenBatchSize = 20;
  static constexpr std::chrono::milliseconds kSearchDebounce{200};
  static constexpr std::chrono::milliseconds kToastDuration{4000};

  // The instance the composition root built (see Data/QmlInstance.hpp).
  static LibraryBrowser* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<LibraryBrowser>(engine);
  }

  enum ClickModifier { NoModifier = 0, CommandModifier = 1, ShiftModifier = 2 };
  Q_ENUM(ClickModifier)

  // Without a navigation the browser keeps one of its own.
  LibraryBrowser(LibrarySaveSource* source, LibraryActions* actions, WindowNavigation* navigation = nullptr,
                 QObject* parent = nullptr);
  ~LibraryBrowser() override;

  VisibleSavesModel* model() const { return model_; }
  WindowNavigation& navigation() const { return *navigation_; }

  // Sidebar.
  const std::optional<SidebarItem>& selectedSidebarItem() const { return navigation_->sidebarItem(); }
  void setSelectedSidebarItem(std::optional<SidebarItem> item);
  Q_INVOKABLE void selectSidebarItem(const QString& caseName, const QString& payload = {});
  QString sidebarCase() const;
  QString libraryTitle() const;
  QString savedCountText() const;
  int visibleCount() const { return model_->rowCount(); }
  bool isLoading() const { return source_->isLoading(); }
  bool hasLoaded() const { return source_->hasLoaded(); }
  QString statusNote() const { return source_->statusNote(); }

  // Search, filters, order and layout.
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  Q_INVOKABLE void clearSearch() { setSearchText({}); }
  ViewMode viewMode() const { return viewMode_; }
  Q_INVOKABLE void setViewMode(ViewMode mode);
  QString viewModeName() const { return rawValue(viewMode_); }
  void setViewModeName(const QString& name);
  BookmarkSort bookmarkSort() const { return sort_; }
  void setBookmarkSort(BookmarkSort sort);
  QString sortName() const { return rawValue(sort_); }
  void setSortName(const QString& name);
  QVariantList sortOptions() const;
  QStringList selectedFilterCategories() const;
  QStringList selectedFilterPlatforms() const;
  Q_INVOKABLE void toggleCategoryFilter(const QString& name);
  Q_INVOKABLE void togglePlatformFilter(const QString& name);
  Q_INVOKABLE void removeCategoryFilter(const QString& name);
  Q_INVOKABLE void removePlatformFilter(const QString& name);
  Q_INVOKABLE void clearFilters();
  Q_INVOKABLE QString categoryChipColorRole(const QString& name) const;
  bool hasActiveSearchOrFilters() const;
  int filterCount() const { return static_cast<int>(categories_.size() + platforms_.size()); }
  QString filterAccessibilityValue() const;
  QVariantList categoryFilterOptions() const;
  QVariantList platformFilterOptions() const;
  bool showBookmarkFilters() const { return showFilters_; }
  void setShowBookmarkFilters(bool show);
  Q_INVOKABLE void toggleFilterPanel() { setShowBookmarkFilters(!showFilters_); }
  Q_INVOKABLE void closeFilterPanel() { setShowBookmarkFilters(false); }
  bool isBookmarkSearchFocused() const { return searchFocused_; }
  void setBookmarkSearchFocused(bool focused);
  // Runs a pending search recomputation now (tests, and the end of the debounce).
  void flushSearch();

  // Selection and the inspector.
  // The loaded save shown; none when nothing is shown or it is not loaded.
  std::optional<Bookmark> selectedBookmark() const;
  QString selectedBookmarkId() const { return navigation_->shownId(); }
  // The selected ids in visible order, then the selected saves that are not visible in loaded
  // order, then unknown ids in text order.
  QStringList multiSelectedIds() const;
  int multiSelectedCount() const { return static_cast<int>(navigation_->selection().selected.size()); }
  std::optional<QString> bookmarkSelectionAnchorID() const { return navigation_->selection().anchor; }
  Q_INVOKABLE void handleBookmarkClick(int row, int modifiers);
  Q_INVOKABLE bool isBookmarkSelected(const QString& id) const;
  Q_INVOKABLE void clearMultiSelection();
  QVariantList galleryStrip() const;

  // Keyboard.
  Q_INVOKABLE bool isLibraryKeyboardActive() const;
  Q_INVOKABLE bool handleArrowKey(int step);
  Q_INVOKABLE bool handleReturnKey();
  Q_INVOKABLE bool handleEscapeKey();
  void moveBookmarkSelection(int step);

  // Context menu.
  Q_INVOKABLE void openInBrowser(int row);
  Q_INVOKABLE void copyLink(int row);
  Q_INVOKABLE void requestDelete(int row);

  // Deleting.
  QString pendingBookmarkDeleteID() const { return pendingDelete_.value_or(QString()); }
  Q_INVOKABLE void dismissDeleteConfirmation() { setPendingDelete(std::nullopt); }
  Q_INVOKABLE void confirmDelete();
  QCoro::Task<void> deleteBookmark(QString id);
  bool showBulkOpenConfirmation() const { return showBulkOpen_; }
  bool showBulkDeleteConfirmation() const { return showBulkDelete_; }
  bool isBulkDeleteInFlight() const { return bulkInFlight_; }
  bool canOpenAll() const { return !selectedBookmarkURLs().isEmpty() && !bulkInFlight_; }
  // The web links of the multi-selection, in its visible order.
  QList<QUrl> selectedBookmarkURLs() const;
  QString bulkOpenButtonTitle() const;
  QString bulkOpenMessage() const;
  QString bulkDeleteButtonTitle() const;
  Q_INVOKABLE void askToOpenSelected();
  Q_INVOKABLE void askToDeleteSelected();
  Q_INVOKABLE void confirmBulkOpen();
  Q_INVOKABLE void confirmBulkDelete();
  Q_INVOKABLE void dismissBulkConfirmations();
  QCoro::Task<void> deleteSelectedBookmarks(QStringList ids);

  // Showing a save and refreshing.
  // The first loaded save with this identity (its id, server id or message id).
  std::optional<Bookmark> loadedBookmark(const QString& id) const;
  // Shows the first loaded save with this id as the selected one (a save the window opened);
  // the multi-selection stays. Unknown ids change nothing.
  void showBookmark(const QString& id);
  QCoro::Task<void> performLibraryRefresh(bool force);
  Q_INVOKABLE void refresh(bool force);

 Q_SIGNALS:
  void stateChanged();
  // A single-save delete awaits the user's confirmation.
  void deleteConfirmationRequested(const QString& id);

 private:
  PipelineInputs inputs() const;
  void recompute();
  void onBookmarksChanged();
  // The click order of the multi-selection `ids`: kept from `recency`, new ids in visible order,
  // `mostRecent` last.
  QStringList recencyFor(QStringList recency, const QSet<QString>& ids, const QString& mostRecent) const;
  QStringList orderedIds(const QSet<QString>& ids) const;
  void setPendingDelete(std::optional<QString> id);
  void onSelectionChanged(const QSet<QString>& touched);
  // The first loaded save whose identity is the id, as a row of the snapshot; -1 when none.
  int firstLoadedRow(const QString& id) const;
  void startTask(QCoro::Task<void>&& task);
  void warn(const QString& message);

  struct OptionCounts {
    QHash<QString, int> categories;
    std::vector<int> platforms;
  };
  const OptionCounts& optionCounts() const;

  QPointer<LibrarySaveSource> source_;
  std::unique_ptr<WindowNavigation> ownNavigation_;
  QPointer<WindowNavigation> navigation_;
  mutable std::optional<OptionCounts> optionCounts_;
  LibraryActions* actions_;
  VisibleSavesModel* model_;
  QTimer searchDebounce_;

  QString searchText_;
  ViewMode viewMode_ = ViewMode::list;
  BookmarkSort sort_ = BookmarkSort::newest;
  QSet<QString> categories_;
  QSet<QString> platforms_;
  bool showFilters_ = false;
  std::optional<QString> pendingDelete_;
  bool showBulkOpen_ = false;
  QList<QUrl> pendingOpenURLs_;  // the links of an "Open All" not opened yet
  bool showBulkDelete_ = false;
  bool bulkInFlight_ = false;
  bool searchFocused_ = false;
};

}  // namespace mivo
