/*
 * Connects the save source, the window's navigation and the query to the visible-saves model and
 * the parts that present it. A sidebar, query or smart-collection change runs recompute, new saves
 * run onBookmarksChanged, and a selection change runs onSelectionChanged. Each brings the model up
 * to date before refreshing the parts built on it, so that order has to stay. The key handlers
 * report whether they took the key, and the library refresh runs as a coroutine that may outlive
 * the browser.
 */
#include "Library/LibraryBrowser.hpp"

#include <exception>

#include "Bookmarks/BookmarkLinks.hpp"
#include "Data/FailureSentence.hpp"
#include "Library/DetachedTask.hpp"

namespace mivo {
namespace {

// With no sidebar item the list of saves counts as shown, so the library keys stay live.
bool isLibraryListItem(const std::optional<SidebarItem>& item) {
  if (!item) return true;
  switch (item->kind) {
    case SidebarItem::Kind::category:
    case SidebarItem::Kind::platform:
    case SidebarItem::Kind::smartCollection:
    case SidebarItem::Kind::allBookmarks:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The source and actions are dereferenced while the members are built, so neither may be null.
// Members are initialised in the order the header declares them: ownNavigation_ must precede
// navigation_, which may point to it, and the model and query must precede the parts that take
// references to them.
LibraryBrowser::LibraryBrowser(LibrarySaveSource* source, LibraryActions* actions,
                               WindowNavigation* navigation, QObject* parent)
    : QObject(parent),
      source_(source),
      actions_(actions),
      ownNavigation_(navigation ? nullptr : std::make_unique<WindowNavigation>()),
      navigation_(navigation ? navigation : ownNavigation_.get()),
      model_(this),
      query_(this),
      presentation_(this),
      listing_(*source, *actions, *navigation_, model_, query_, this),
      filterOptions_(*source, query_, this),
      selection_(*navigation_, model_, *actions, this),
      operations_(*navigation_, model_, selection_, *actions, this) {
  // This callback captures the browser and is stored in a navigation that may be shared with the
  // window, so the destructor has to take it back.
  navigation_->setSelectionOrder([this](const QSet<QString>& ids) { return selection_.orderedIds(ids); });
  connect(navigation_, &WindowNavigation::sidebarItemChanged, this, &LibraryBrowser::recompute);
  connect(navigation_, &WindowNavigation::selectionChanged, this, &LibraryBrowser::onSelectionChanged);
  connect(&query_, &LibraryQuery::inputsChanged, this, &LibraryBrowser::recompute);
  model_.setSelectionTest([this](const QString& id) { return selection_.isBookmarkSelected(id); });
  connect(source_, &LibrarySaveSource::bookmarksChanged, this, &LibraryBrowser::onBookmarksChanged);
  connect(source_, &LibrarySaveSource::smartCollectionsChanged, this, &LibraryBrowser::recompute);
  // The connections above report only later changes, so the saves already present are loaded once
  // here.
  model_.replaceSnapshot(source_->bookmarks(), inputs(), source_->smartCollections());
  listing_.refresh();
}

LibraryBrowser::~LibraryBrowser() {
  // A shared navigation can be destroyed before the browser; the QPointer is then null and there
  // is no callback left to clear.
  if (navigation_) navigation_->setSelectionOrder({});
}

PipelineInputs LibraryBrowser::inputs() const {
  return {navigation_->sidebarItem(), query_.categories(), query_.platforms(), query_.searchText(),
          query_.bookmarkSort()};
}

void LibraryBrowser::recompute() {
  query_.markApplied();
  model_.update(inputs(), source_->smartCollections());
  listing_.refresh();
}

void LibraryBrowser::onBookmarksChanged() {
  // Must be taken before replaceSnapshot: afterwards the model's index holds the new saves, and
  // carryOver would have no old list to compare them with.
  const SaveSnapshot previous = model_.saveIndex().snapshot();
  const SaveSnapshot saves = source_->bookmarks();
  model_.replaceSnapshot(saves, inputs(), source_->smartCollections());
  selection_.carryOver(previous, saves);
  listing_.refresh();
  operations_.refresh();
}

void LibraryBrowser::onSelectionChanged(const QSet<QString>& touched) {
  model_.selectionChanged(touched);
  selection_.refresh();
  operations_.refresh();
  listing_.refresh();
}

// Sidebar ---------------------------------------------------------------------------------------

void LibraryBrowser::setSelectedSidebarItem(std::optional<SidebarItem> item) {
  // Nothing is recomputed here directly; the navigation's sidebarItemChanged signal leads to
  // recompute.
  navigation_->setSidebarItem(std::move(item));
}

void LibraryBrowser::selectSidebarItem(const QString& caseName, const QString& payload) {
  if (caseName.isEmpty()) {
    setSelectedSidebarItem(std::nullopt);
    return;
  }
  const auto kind = SidebarItem::kindFromName(caseName);
  if (!kind) return;
  // The payload is used only for kinds that carry one and is ignored for the others.
  setSelectedSidebarItem(SidebarItem::carriesPayload(*kind) ? SidebarItem::with(*kind, payload)
                                                            : SidebarItem::plain(*kind));
}

// Keyboard ----------------------------------------------------------------------------------------

bool LibraryBrowser::isLibraryKeyboardActive() const {
  return !presentation_.showBookmarkFilters() && !presentation_.isBookmarkSearchFocused() &&
         isLibraryListItem(navigation_->sidebarItem());
}

bool LibraryBrowser::handleArrowKey(int step) {
  if (!isLibraryKeyboardActive()) return false;
  selection_.moveBookmarkSelection(step);
  // The key counts as taken whenever the library keys are live, even if the selection had nowhere
  // to move.
  return true;
}

bool LibraryBrowser::handleMoveKey(int key) {
  switch (key) {
    case Qt::Key_Down:
      return handleArrowKey(1);
    case Qt::Key_Up:
      return handleArrowKey(-1);
    case Qt::Key_PageDown:
      return handleArrowKey(presentation_.pageRows());
    case Qt::Key_PageUp:
      return handleArrowKey(-presentation_.pageRows());
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!isLibraryKeyboardActive()) return false;
      selection_.selectEdge(key == Qt::Key_End);
      return true;
    default:
      return false;
  }
}

bool LibraryBrowser::handleReturnKey() {
  if (!isLibraryKeyboardActive()) return false;
  const auto selected = selection_.selectedBookmark();
  if (!selected) return false;
  // With a save selected, Return is taken even when the save has no link or webURL rejects it;
  // then nothing opens.
  if (selected->originalUrl) {
    if (const auto url = webURL(*selected->originalUrl)) actions_->openURL(*url);
  }
  return true;
}

bool LibraryBrowser::handleEscapeKey() {
  // Not gated by isLibraryKeyboardActive, which is false while the panel is open. With both a
  // panel and a multi-selection, the first Escape closes the panel and the next one collapses the
  // selection.
  if (presentation_.showBookmarkFilters()) {
    presentation_.closeFilterPanel();
    return true;
  }
  return selection_.collapseMultiSelection();
}

// Refreshing --------------------------------------------------------------------------------------

QCoro::Task<void> LibraryBrowser::performLibraryRefresh(bool force) {
  // The browser may be destroyed while the refresh is awaited. The guard lives in the coroutine
  // frame, so it can be tested before actions_ is read through this.
  QPointer<LibraryBrowser> self(this);
  try {
    co_await actions_->refreshBookmarks(kRefreshLimit, force);
  } catch (const std::exception& error) {
    if (self) actions_->logError(QStringLiteral("V2 bookmark refresh failed: ") + failureSentence(error));
  }
}

void LibraryBrowser::refresh(bool force) { runDetached(performLibraryRefresh(force)); }

}  // namespace mivo
