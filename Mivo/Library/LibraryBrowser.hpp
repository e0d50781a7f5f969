// LibraryBrowser: the library part of the main window. It owns the visible saves (a
// VisibleSavesModel recomputed at once on a filter, order or sidebar change and as the search
// text applies) and the parts that present them, each with its own NOTIFY signals: the listing
// (place, counts, loading state), the query (search, filters, order), the filter panel's
// options, the presentation (layout, filter panel, search focus), the selection (held by the
// window's WindowNavigation, shared with the window controller) and the save operations
// (context menu, deletes, "Open All"). It keeps what coordinates them: the library keys, the
// sidebar choice and the library refresh. Saves come from a LibrarySaveSource, outside effects
// go through LibraryActions. QML reads it as the singleton LibraryBrowser. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

#include "Data/QmlInstance.hpp"
#include "Data/WindowNavigation.hpp"
#include "Library/LibraryActions.hpp"
#include "Library/LibraryFilterOptions.hpp"
#include "Library/LibraryListing.hpp"
#include "Library/LibraryPresentation.hpp"
#include "Library/LibraryQuery.hpp"
#include "Library/LibrarySaveOperations.hpp"
#include "Library/LibrarySaveSource.hpp"
#include "Library/LibrarySelection.hpp"
#include "Library/VisibleSavesModel.hpp"

namespace mivo {

class LibraryBrowser : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(mivo::VisibleSavesModel* model READ model CONSTANT)
  Q_PROPERTY(mivo::LibraryListing* listing READ listing CONSTANT)
  Q_PROPERTY(mivo::LibraryQuery* query READ query CONSTANT)
  Q_PROPERTY(mivo::LibraryFilterOptions* filterOptions READ filterOptions CONSTANT)
  Q_PROPERTY(mivo::LibraryPresentation* presentation READ presentation CONSTANT)
  Q_PROPERTY(mivo::LibrarySelection* selection READ selection CONSTANT)
  Q_PROPERTY(mivo::LibrarySaveOperations* operations READ operations CONSTANT)

 public:
  static constexpr int kRefreshLimit = 10000;

  // The instance the composition root built (see Data/QmlInstance.hpp).
  static LibraryBrowser* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<LibraryBrowser>(engine);
  }

  // Without a navigation the browser keeps one of its own.
  LibraryBrowser(LibrarySaveSource* source, LibraryActions* actions, WindowNavigation* navigation = nullptr,
                 QObject* parent = nullptr);
  ~LibraryBrowser() override;

  VisibleSavesModel* model() { return &model_; }
  const VisibleSavesModel* model() const { return &model_; }
  WindowNavigation& navigation() const { return *navigation_; }
  LibraryListing* listing() { return &listing_; }
  const LibraryListing* listing() const { return &listing_; }
  LibraryQuery* query() { return &query_; }
  const LibraryQuery* query() const { return &query_; }
  LibraryFilterOptions* filterOptions() { return &filterOptions_; }
  const LibraryFilterOptions* filterOptions() const { return &filterOptions_; }
  LibraryPresentation* presentation() { return &presentation_; }
  const LibraryPresentation* presentation() const { return &presentation_; }
  LibrarySelection* selection() { return &selection_; }
  const LibrarySelection* selection() const { return &selection_; }
  LibrarySaveOperations* operations() { return &operations_; }
  const LibrarySaveOperations* operations() const { return &operations_; }

  // Sidebar.
  const std::optional<SidebarItem>& selectedSidebarItem() const { return navigation_->sidebarItem(); }
  void setSelectedSidebarItem(std::optional<SidebarItem> item);
  // An empty name selects nothing; unknown names are ignored.
  Q_INVOKABLE void selectSidebarItem(const QString& caseName, const QString& payload = {});

  // The library keys, live while a list of saves is shown and neither the filter panel nor the
  // search box has them: Up and Down move the selection by a row, Page Up and Page Down by the
  // presentation's page of rows, Home and End to the first and last save; Return opens the shown
  // save's web link, Escape closes the filter panel or collapses a multi-selection. Each says
  // whether it took the key.
  Q_INVOKABLE bool isLibraryKeyboardActive() const;
  Q_INVOKABLE bool handleArrowKey(int step);
  // Up, Down, Page Up, Page Down, Home or End (a Qt::Key); other keys are not taken.
  Q_INVOKABLE bool handleMoveKey(int key);
  Q_INVOKABLE bool handleReturnKey();
  Q_INVOKABLE bool handleEscapeKey();

  // Refreshing; a failure is logged.
  QCoro::Task<void> performLibraryRefresh(bool force);
  Q_INVOKABLE void refresh(bool force);

 private:
  PipelineInputs inputs() const;
  void recompute();
  void onBookmarksChanged();
  void onSelectionChanged(const QSet<QString>& touched);

  QPointer<LibrarySaveSource> source_;
  LibraryActions* actions_;
  std::unique_ptr<WindowNavigation> ownNavigation_;
  QPointer<WindowNavigation> navigation_;
  VisibleSavesModel model_;
  LibraryQuery query_;
  LibraryPresentation presentation_;
  LibraryListing listing_;
  LibraryFilterOptions filterOptions_;
  LibrarySelection selection_;
  LibrarySaveOperations operations_;
};

}  // namespace mivo
