// The save open across the window and the adopted library selection, opening saves by id,
// sign-out, the window's keys, drops and the scene phase.
#include <qcoro/qcorotimer.h>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "MainWindow/MainWindowController.hpp"

namespace mivo {
namespace {

using Kind = SidebarItem::Kind;
constexpr int kRefreshLimit = 10000;

}  // namespace

void MainWindowController::setSelectedBookmark(std::optional<MainWindowSave> save) {
  const QString before = selectedBookmarkId();
  selectedBookmark_ = std::move(save);
  if (selectedBookmark_ && selectedBookmark_->id() != before) {
    const QString& key =
        !selectedBookmark_->firestoreId.isEmpty() ? selectedBookmark_->firestoreId : selectedBookmark_->docId;
    if (!key.isEmpty()) ports_.services.reportBookmarkOpened(key);
  }
}

void MainWindowController::setSelection(QStringList ids, std::optional<QString> anchor) {
  multiSelectedIds_ = std::move(ids);
  anchorID_ = std::move(anchor);
}

const MainWindowSave* MainWindowController::findLoaded(const QString& id) const {
  for (const MainWindowSave& save : ports_.saves.bookmarks()) {
    if (save.identityKeys().contains(id)) return &save;
  }
  return nullptr;
}

void MainWindowController::reconcileSelection(const std::vector<MainWindowSave>& saves) {
  QHash<QString, const MainWindowSave*> byKey;
  for (const MainWindowSave& save : saves) {
    for (const QString& key : save.identityKeys()) byKey.insert(key, &save);
  }
  QStringList kept;
  for (const QString& id : multiSelectedIds_) {
    if (const auto* found = byKey.value(id); found && !kept.contains(found->id())) kept.append(found->id());
  }
  multiSelectedIds_ = kept;
  if (anchorID_) {
    const auto* found = byKey.value(*anchorID_);
    anchorID_ = found ? std::optional<QString>(found->id()) : std::nullopt;
  }
  if (selectedBookmark_) {
    for (const QString& key : selectedBookmark_->identityKeys()) {
      if (const auto* found = byKey.value(key)) {
        selectedBookmark_ = *found;
        break;
      }
    }
  }
}

void MainWindowController::adoptLibrarySelection(const std::optional<QString>& shownID,
                                                 const QStringList& selectedIDs,
                                                 const std::optional<QString>& anchorID) {
  const MainWindowSave* shown = shownID ? findLoaded(*shownID) : nullptr;
  QStringList kept;
  for (const QString& id : selectedIDs) {
    if (const MainWindowSave* save = findLoaded(id); save && !kept.contains(save->id()))
      kept.append(save->id());
  }
  const MainWindowSave* anchor = anchorID ? findLoaded(*anchorID) : nullptr;
  const std::optional<QString> anchorKey = anchor ? std::optional<QString>(anchor->id()) : std::nullopt;
  std::optional<MainWindowSave> next;
  if (shown)
    next = *shown;
  else if (shownID && selectedBookmark_ && selectedBookmark_->identityKeys().contains(*shownID))
    next = selectedBookmark_;  // the open save stays open after it left the loaded list
  const QString shownKey = next ? next->id() : QString();
  if (shownKey == selectedBookmarkId() && kept == multiSelectedIds_ && anchorKey == anchorID_) return;
  setSelectedBookmark(std::move(next));
  setSelection(std::move(kept), anchorKey);
  publish();
}

void MainWindowController::setLibraryBrowser(QObject* browser) {
  libraryBrowser_ = browser;
  publish();
}

void MainWindowController::setBookmarkDetailSource(QObject* source) {
  detailSource_ = source;
  publish();
}

// --- opening saves

bool MainWindowController::openLinkedNote(const MainWindowSave& save) {
  std::optional<QString> noteID = MainWindowSave::noteIDFromDeepLink(save.originalUrl);
  if (!noteID) noteID = MainWindowSave::noteIDFromDeepLink(save.permalinkUrl);
  if (!noteID) {
    for (const MainWindowNote& note : ports_.notes.notes()) {
      if (note.properties.value(QStringLiteral("bookmarkType")) == QLatin1String("note") &&
          note.properties.value(QStringLiteral("bookmarkId")) == save.id()) {
        noteID = note.id;
        break;
      }
    }
  }
  if (!noteID) return false;
  setSelectedBookmark(std::nullopt);
  setSelection({}, std::nullopt);
  showInspector_ = false;
  selectSidebarItem(SidebarItem::with(Kind::note, *noteID));
  return true;
}

void MainWindowController::openBookmarkInInspector(const QString& id) {
  for (const MainWindowSave& save : ports_.saves.bookmarks()) {
    if (save.id() != id) continue;
    if (!openLinkedNote(save)) {
      setSelectedBookmark(save);
      showInspector_ = true;
    }
    publish();
    return;
  }
}

// The sidebar moves first, so its change (which clears the selection) does not undo the save
// opened here.
void MainWindowController::openBookmarkInAllSaves(const QString& id) {
  const auto& saves = ports_.saves.bookmarks();
  const auto found =
      std::find_if(saves.cbegin(), saves.cend(), [&](const MainWindowSave& s) { return s.id() == id; });
  if (found == saves.cend()) return;
  const MainWindowSave save = *found;
  if (openLinkedNote(save)) return;
  selectSidebarItem(SidebarItem::plain(Kind::allBookmarks));
  setSelectedBookmark(save);
  setSelection({save.id()}, save.id());
  showInspector_ = true;
  publish();
}

void MainWindowController::openBookmarkFetchingIfNeeded(const QString& id) {
  const auto& saves = ports_.saves.bookmarks();
  if (std::any_of(saves.cbegin(), saves.cend(), [&](const MainWindowSave& s) { return s.id() == id; })) {
    openBookmarkInInspector(id);
    return;
  }
  auto task = loadAndOpenBookmark(id);
}

QCoro::Task<void> MainWindowController::loadAndOpenBookmark(QString id) {
  const QPointer<MainWindowController> alive = this;
  try {
    const MainWindowSave save = co_await ports_.saves.refreshBookmarkDetail(id);
    if (!alive) co_return;
    if (!openLinkedNote(save)) {
      setSelectedBookmark(save);
      showInspector_ = true;
    }
    publish();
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
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (const MainWindowSave* found = findLoaded(id)) {
      const MainWindowSave save = *found;
      if (!openLinkedNote(save)) {
        setSelectedBookmark(save);
        showInspector_ = true;
      }
      publish();
      co_return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50);
    co_await timer;
    if (!alive) co_return;
  }
  co_await loadAndOpenBookmark(id);
}

// --- confirmations

void MainWindowController::setShowSignOutConfirmation(bool show) {
  showSignOutConfirmation_ = show;
  publish();
}

void MainWindowController::confirmSignOut() {
  showSignOutConfirmation_ = false;
  try {
    ports_.account.signOutAndResetBackend();
  } catch (...) {  // a failed sign-out changes nothing in the window
  }
  publish();
}

// --- keyboard

bool MainWindowController::libraryKeysActive() const {
  return ports_.account.isAuthenticated() && showsLibrary() && !showCommandBar_ && !showSettings_ &&
         !showNewSmartCollection_ && !showTemplatePicker_ && !showSplitPicker_ && presentedSheet_.isEmpty();
}

bool MainWindowController::handleEscapeKey() {
  if (!showCommandBar_) return false;
  setShowCommandBar(false);
  return true;
}

// --- drops and scene phase

// Only a local Markdown file becomes a note; every other URL, a web page ending in .md
// included, is saved as a link.
void MainWindowController::handleDroppedURL(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) return;
  if (url.isLocalFile()) {
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown")) {
      ports_.services.importMarkdownNote(url.toLocalFile());
      return;
    }
  }
  ports_.services.saveLink(url.toString());
}

void MainWindowController::handleDroppedText(const QString& text) {
  if (text.startsWith(QLatin1String("http"))) ports_.services.saveLink(text);
}

void MainWindowController::handleDrop(const QList<QUrl>& urls, const QString& text) {
  if (!urls.isEmpty()) {
    for (const QUrl& url : urls) handleDroppedURL(url);
  } else if (!text.isEmpty()) {
    handleDroppedText(text);
  }
}

void MainWindowController::handleScenePhaseChange(bool active) {
  if (active) refreshBookmarksIfSignedIn(false);
}

void MainWindowController::refreshBookmarksIfSignedIn(bool force) {
  if (!ports_.account.activeOwnerID()) return;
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
