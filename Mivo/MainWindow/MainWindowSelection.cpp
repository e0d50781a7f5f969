// The save open across the window and the adopted library selection, opening saves by id,
// drops and the scene phase.
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <chrono>

#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Data/ToastManager.hpp"
#include "MainWindow/MainWindowController.hpp"

namespace mivo {
namespace {

using Kind = SidebarItem::Kind;
constexpr int kRefreshLimit = 10000;

}  // namespace

// The window's own view of the shared selection: records of the window's saves, unknown ids
// left out. The open save stays open when it leaves the loaded list.

const Bookmark* MainWindowController::findLoaded(const QString& id) const {
  // A hit is returned without a rebuild, even while the index is marked stale. A miss rebuilds it
  // once if it is stale or was made for another list, so repeated misses on an unchanged list cost
  // no further rebuild. The pointer leads into the port's list, so copy the save before anything
  // that may replace that list.
  const auto& saves = ports_.saves.bookmarks();
  std::optional<std::size_t> found;
  if (savesByKey_.isMadeFor(saves)) found = savesByKey_.find(saves, id);
  if (!found && (savesByKeyStale_ || !savesByKey_.isMadeFor(saves))) {
    savesByKey_ = BookmarkKeyIndex(saves);
    savesByKeyStale_ = false;
    found = savesByKey_.find(saves, id);
  }
  return found ? &saves[*found] : nullptr;
}

std::optional<Bookmark> MainWindowController::selectedBookmark() const {
  const auto& shown = nav_->selection().shown;
  if (!shown) return std::nullopt;
  // The kept record answers before the list does, which keeps a save open after it has left the
  // list. The key check stops a record of the previous save from answering for a new one.
  if (shownRecord_ && shownRecord_->identityKeys().contains(*shown)) return shownRecord_;
  if (const Bookmark* found = findLoaded(*shown)) return *found;
  return std::nullopt;
}

QString MainWindowController::selectedBookmarkId() const {
  const auto save = selectedBookmark();
  return save ? save->id() : QString();
}

QStringList MainWindowController::multiSelectedIds() const {
  QStringList kept;
  for (const QString& id : nav_->orderedSelection()) {
    // Two selected ids can be keys of the same save, so duplicates are judged by the record's own
    // id.
    if (const Bookmark* save = findLoaded(id); save && !kept.contains(save->id())) kept.append(save->id());
  }
  return kept;
}

std::optional<QString> MainWindowController::bookmarkSelectionAnchorID() const {
  const auto& anchor = nav_->selection().anchor;
  const Bookmark* found = anchor ? findLoaded(*anchor) : nullptr;
  return found ? std::optional<QString>(found->id()) : std::nullopt;
}

// Keeps the record of the save shown up to date, and reports a save newly opened (a new copy of
// the same save is not a new opening).
void MainWindowController::trackShownSave() {
  const auto& shown = nav_->selection().shown;
  if (!shown) {
    shownRecord_.reset();
    lastShownId_.clear();
    return;
  }
  // Three cases: a loaded save renews the record, an unloaded one keeps a record that already
  // matches, and a record of some other save is dropped.
  if (const Bookmark* found = findLoaded(*shown))
    shownRecord_ = *found;
  else if (shownRecord_ && !shownRecord_->identityKeys().contains(*shown))
    shownRecord_.reset();
  // lastShownId_ stays as it was here, so the opening is still reported by a later call that finds
  // the record.
  if (!shownRecord_) return;
  // The last id is compared with all the keys of the save, so a copy that now goes by another of
  // its keys is not reported again.
  if (!shownRecord_->identityKeys().contains(lastShownId_)) {
    QString key = shownRecord_->firestoreId.value_or(QString());
    // An empty firestoreId counts as missing. A save with neither key is not reported, but is
    // still remembered as shown.
    if (key.isEmpty()) key = shownRecord_->docId.value_or(QString());
    if (!key.isEmpty()) ports_.services.reportBookmarkOpened(key);
  }
  lastShownId_ = shownRecord_->id();
}

void MainWindowController::setSelectedBookmark(std::optional<Bookmark> save) {
  if (!save) {
    nav_->setShown(std::nullopt);
    return;
  }
  const QString id = save->id();
  // Set before the navigation changes, so selectedBookmark() can already answer for a save that
  // was fetched and is not in the loaded list. The id is read first because the move gives the
  // record away.
  shownRecord_ = std::move(save);
  nav_->setShown(id);
  trackShownSave();
}

void MainWindowController::setBookmarkDetailSource(QObject* source) {
  detailSource_ = source;
  notify(kParts);
}

// --- opening saves

bool MainWindowController::openLinkedNote(const Bookmark& save) {
  // The first source that names a note wins: the original URL, then the permalink, then a note
  // whose properties point back at this save. On true the note is already on screen and the
  // inspector closed, so callers open the inspector only on false.
  std::optional<QString> noteID = noteIDFromDeepLink(save.originalUrl);
  if (!noteID) noteID = noteIDFromDeepLink(save.permalinkUrl);
  if (!noteID) {
    for (const Note& note : ports_.notes.notes()) {
      if (note.properties.value(QStringLiteral("bookmarkType")) == QLatin1String("note") &&
          note.properties.value(QStringLiteral("bookmarkId")) == save.id()) {
        noteID = note.id();
        break;
      }
    }
  }
  if (!noteID) return false;
  nav_->clearSelection();
  showInspector_ = false;
  selectSidebarItem(SidebarItem::with(Kind::note, *noteID));
  return true;
}

void MainWindowController::openBookmarkInInspector(const QString& id) {
  for (const Bookmark& save : ports_.saves.bookmarks()) {
    if (!save.isID(id)) continue;
    if (!openLinkedNote(save)) {
      setSelectedBookmark(save);
      showInspector_ = true;
    }
    notify(kSelection);
    return;
  }
}

// The sidebar moves first, so its change (which clears the selection) does not undo the save
// opened here.
void MainWindowController::openBookmarkInAllSaves(const QString& id) {
  const auto& saves = ports_.saves.bookmarks();
  const auto found =
      std::find_if(saves.cbegin(), saves.cend(), [&](const Bookmark& s) { return s.isID(id); });
  if (found == saves.cend()) return;
  // A copy: choosing the sidebar item below may start a refresh that replaces the list.
  const Bookmark save = *found;  // NOLINT(performance-unnecessary-copy-initialization)
  // Tested before the sidebar moves, so a save with a linked note goes straight to that note and
  // not through All Saves.
  if (openLinkedNote(save)) return;
  selectSidebarItem(SidebarItem::plain(Kind::allBookmarks));
  const QString shown = save.id();
  shownRecord_ = save;
  nav_->setSelection({shown, {shown}, {shown}, shown});
  trackShownSave();
  showInspector_ = true;
  notify(kSelection);
}

void MainWindowController::openBookmarkFetchingIfNeeded(const QString& id) {
  const auto& saves = ports_.saves.bookmarks();
  if (std::any_of(saves.cbegin(), saves.cend(), [&](const Bookmark& s) { return s.isID(id); })) {
    openBookmarkInInspector(id);
    return;
  }
  // Nobody awaits this task; it catches its own failures and shows them as a toast.
  auto task = loadAndOpenBookmark(id);
}

QCoro::Task<void> MainWindowController::loadAndOpenBookmark(QString id) {
  // The window may be destroyed while the fetch is running, so members are touched after the wait
  // only if this pointer still holds.
  const QPointer<MainWindowController> alive = this;
  try {
    const Bookmark save = co_await ports_.saves.refreshBookmarkDetail(id);
    if (!alive) co_return;
    if (!openLinkedNote(save)) {
      setSelectedBookmark(save);
      showInspector_ = true;
    }
    notify(kSelection);
  } catch (...) {
    if (alive) {
      ports_.toasts.show(
          ToastStyle::warning,
          QStringLiteral("Could not open this saved item: ") + describe(std::current_exception()), 4);
    }
  }
}

QCoro::Task<void> MainWindowController::openBookmark(QString id) {
  const QPointer<MainWindowController> alive = this;
  // Gives a list that is still loading about one second, 20 tries 50 ms apart, before the save is
  // fetched on its own.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (const Bookmark* found = findLoaded(id)) {
      // Copied because opening the save can change the list that `found` points into.
      const Bookmark save = *found;
      if (!openLinkedNote(save)) {
        setSelectedBookmark(save);
        showInspector_ = true;
      }
      notify(kSelection);
      co_return;
    }
    // The window's end stops the wait inside its destruction.
    if (co_await limitOrEnd(waitsOf(*this), std::chrono::milliseconds(50)) == SignalWait::ended || !alive)
      co_return;
  }
  co_await loadAndOpenBookmark(id);
}

// --- drops and scene phase

// A web page ending in .md is a link like any other.
void MainWindowController::handleDroppedURL(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) return;
  if (url.isLocalFile()) {
    // Only the part after the last dot counts, in lower case: "plan.v2.MD" gives "md" and is
    // imported as a note.
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown")) {
      ports_.services.importMarkdownNote(url.toLocalFile());
      return;
    }
  }
  ports_.services.saveLink(url.toString());
}

void MainWindowController::handleDroppedText(const QString& text) {
  // Text that does not begin with "http" is ignored without a message.
  if (text.startsWith(QLatin1String("http"))) ports_.services.saveLink(text);
}

void MainWindowController::handleDrop(const QList<QUrl>& urls, const QString& text) {
  // A drop that carries both URLs and text is handled by its URLs alone, so the same link is not
  // saved twice.
  if (!urls.isEmpty()) {
    for (const QUrl& url : urls) handleDroppedURL(url);
  } else if (!text.isEmpty()) {
    handleDroppedText(text);
  }
}

void MainWindowController::handleScenePhaseChange(bool active) {
  // Only becoming active refreshes, and without force; going inactive does nothing.
  if (active) refreshBookmarksIfSignedIn(false);
}

void MainWindowController::refreshBookmarksIfSignedIn(bool force) {
  if (!ports_.account.activeOwnerID()) return;
  // The port and the flag are parameters, not captures: the lambda object is gone at the end of
  // this statement, while the coroutine keeps its parameters until it finishes. It does not use
  // the window, so it may outlive it, but the port must still exist. Failures are only logged.
  [](SavesPort& saves, bool forced) -> QCoro::Task<void> {
    try {
      co_await saves.refreshBookmarks(kRefreshLimit, forced);
    } catch (const std::exception& e) {
      qWarning("V2 bookmark refresh failed: %s", e.what());
    } catch (...) {
      qWarning("V2 bookmark refresh failed: %s", "unknown error");
    }
  }(ports_.saves, force);
}

}  // namespace mivo
