// The library's visible saves and their selection, opening saves, confirmations, keyboard,
// drops and the scene phase.
#include <qcoro/qcorotimer.h>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "MainWindow/MainWindowController.hpp"

namespace mivo {
namespace {

using Kind = SidebarItem::Kind;
constexpr int kRefreshLimit = 10000;

bool matchesSearch(const MainWindowSave& save, const QString& query) {
  if (query.isEmpty()) return true;
  for (const QString* field :
       {&save.title, &save.summary, &save.originalUrl, &save.category, &save.platform}) {
    if (field->contains(query, Qt::CaseInsensitive)) return true;
  }
  return std::any_of(save.tags.cbegin(), save.tags.cend(),
                     [&](const QString& tag) { return tag.contains(query, Qt::CaseInsensitive); });
}

}  // namespace

std::optional<QUrl> MainWindowController::webURL(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    return std::nullopt;
  }
  return url;
}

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

QStringList MainWindowController::inVisibleOrder(const QSet<QString>& ids) const {
  QStringList ordered;
  for (const auto* list : {&visibleBookmarks_, &ports_.saves.bookmarks()}) {
    for (const MainWindowSave& save : *list) {
      const QString id = save.id();
      if (ids.contains(id) && !ordered.contains(id)) ordered.append(id);
    }
  }
  for (const QString& id : ids) {
    if (!ordered.contains(id)) ordered.append(id);
  }
  return ordered;
}

// --- visible saves

std::vector<MainWindowSave> MainWindowController::bookmarksForSidebarSelection(
    const std::vector<MainWindowSave>& saves) const {
  if (!selectedSidebarItem_) return saves;
  const QString& payload = selectedSidebarItem_->payload;
  std::vector<MainWindowSave> kept;
  switch (selectedSidebarItem_->kind) {
    case Kind::category:
      std::copy_if(saves.cbegin(), saves.cend(), std::back_inserter(kept),
                   [&](const MainWindowSave& s) { return s.category == payload; });
      return kept;
    case Kind::platform:
      std::copy_if(saves.cbegin(), saves.cend(), std::back_inserter(kept), [&](const MainWindowSave& s) {
        return s.platform.compare(payload, Qt::CaseInsensitive) == 0 ||
               (payload == QLatin1String("link") && s.platform.isEmpty());
      });
      return kept;
    case Kind::smartCollection:
      return ports_.smartCollections.matchingBookmarks(payload, saves);
    default:
      return saves;
  }
}

void MainWindowController::recomputeVisibleBookmarks() {
  std::vector<MainWindowSave> visible;
  for (MainWindowSave& save : bookmarksForSidebarSelection(ports_.saves.bookmarks())) {
    if (!filterCategories_.isEmpty() && !filterCategories_.contains(save.category)) continue;
    if (!filterPlatforms_.isEmpty() && !filterPlatforms_.contains(save.platform.toLower())) continue;
    if (!matchesSearch(save, searchText_.trimmed())) continue;
    visible.push_back(std::move(save));
  }
  auto sortBy = [&](auto less) { std::stable_sort(visible.begin(), visible.end(), less); };
  switch (bookmarkSort_) {
    case BookmarkSort::newest:
      sortBy([](const MainWindowSave& a, const MainWindowSave& b) { return a.createdAt > b.createdAt; });
      break;
    case BookmarkSort::oldest:
      sortBy([](const MainWindowSave& a, const MainWindowSave& b) { return a.createdAt < b.createdAt; });
      break;
    case BookmarkSort::title:
      sortBy([](const MainWindowSave& a, const MainWindowSave& b) {
        return a.displayTitle().compare(b.displayTitle(), Qt::CaseInsensitive) < 0;
      });
      break;
    case BookmarkSort::category:
      sortBy([](const MainWindowSave& a, const MainWindowSave& b) { return a.category < b.category; });
      break;
  }
  visibleBookmarks_ = std::move(visible);
  visibleModel_.setSaves(visibleBookmarks_);
  // The multi-selection follows the new display order.
  multiSelectedIds_ = inVisibleOrder(QSet<QString>(multiSelectedIds_.cbegin(), multiSelectedIds_.cend()));
  publish();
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

void MainWindowController::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  searchDebounce_.start();  // restarts: one recompute 0.2 s after the last change
  publish();
}

void MainWindowController::setBookmarkSearchFocused(bool focused) {
  isBookmarkSearchFocused_ = focused;
  publish();
}

void MainWindowController::setFilters(QSet<QString> categories, QSet<QString> platforms) {
  filterCategories_ = std::move(categories);
  filterPlatforms_ = std::move(platforms);
  recomputeVisibleBookmarks();
}

void MainWindowController::setBookmarkSort(BookmarkSort sort) {
  bookmarkSort_ = sort;
  recomputeVisibleBookmarks();
}

void MainWindowController::clickSave(const QString& id, bool toggle) {
  const MainWindowSave* save = findLoaded(id);
  if (!save) return;
  if (!toggle) {
    if (openLinkedNote(*save)) return;
    setSelectedBookmark(*save);
    setSelection({save->id()}, save->id());
  } else {
    QSet<QString> ids(multiSelectedIds_.cbegin(), multiSelectedIds_.cend());
    if (selectedBookmark_) ids.insert(selectedBookmark_->id());
    if (ids.contains(save->id()))
      ids.remove(save->id());
    else
      ids.insert(save->id());
    setSelection(inVisibleOrder(ids), save->id());
    if (ids.contains(save->id())) setSelectedBookmark(*save);
  }
  publish();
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
  const QString shownKey = shown ? shown->id() : QString();
  if (shownKey == selectedBookmarkId() && kept == multiSelectedIds_ && anchorKey == anchorID_) return;
  setSelectedBookmark(shown ? std::optional<MainWindowSave>(*shown) : std::nullopt);
  setSelection(std::move(kept), anchorKey);
  publish();
}

void MainWindowController::setLibraryBrowser(QObject* browser) {
  libraryBrowser_ = browser;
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

QList<QUrl> MainWindowController::selectedBookmarkURLs() const {
  QList<QUrl> urls;
  for (const QString& id : multiSelectedIds_) {
    const MainWindowSave* save = findLoaded(id);
    if (!save) continue;
    if (const auto url = webURL(save->originalUrl)) urls.append(*url);
  }
  return urls;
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

void MainWindowController::requestBookmarkDelete(const QString& id) {
  pendingBookmarkDeleteID_ = id;
  publish();
}

void MainWindowController::cancelBookmarkDelete() {
  pendingBookmarkDeleteID_.reset();
  publish();
}

void MainWindowController::confirmBookmarkDelete() {
  if (!pendingBookmarkDeleteID_) return;
  const QString id = *pendingBookmarkDeleteID_;
  pendingBookmarkDeleteID_.reset();
  publish();
  auto task = deleteBookmark(id);
}

QCoro::Task<void> MainWindowController::deleteBookmark(QString id) {
  const QPointer<MainWindowController> alive = this;
  try {
    co_await ports_.saves.deleteBookmark(id);
    if (!alive) co_return;
    multiSelectedIds_.removeAll(id);
    if (selectedBookmark_ && selectedBookmark_->id() == id) setSelectedBookmark(std::nullopt);
    if (anchorID_ == id) anchorID_.reset();
    publish();
  } catch (...) {
    if (alive) {
      ports_.toasts.show(ToastStyle::warning,
                         QStringLiteral("Could not delete this save: ") + describe(std::current_exception()),
                         4);
    }
  }
}

void MainWindowController::requestBulkOpen() {
  pendingOpenURLs_ = selectedBookmarkURLs();
  showBulkOpenConfirmation_ = !pendingOpenURLs_.isEmpty();
  publish();
}

// Opens the next batch of at most 20 web links; a longer selection asks again for the rest.
void MainWindowController::openSelectedBookmarksInBrowser() {
  const QList<QUrl> batch = pendingOpenURLs_.mid(0, kOpenBatchSize);
  pendingOpenURLs_ = pendingOpenURLs_.mid(batch.size());
  for (const QUrl& url : batch) ports_.services.openURL(url);
  showBulkOpenConfirmation_ = !pendingOpenURLs_.isEmpty();
  if (pendingOpenURLs_.isEmpty()) {
    setSelection({}, std::nullopt);
    setSelectedBookmark(std::nullopt);
  }
  publish();
}

void MainWindowController::cancelBulkOpen() {
  pendingOpenURLs_.clear();
  showBulkOpenConfirmation_ = false;
  publish();
}

QString MainWindowController::bulkOpenButtonTitle() const {
  const auto n = std::min<qsizetype>(pendingOpenURLs_.size(), kOpenBatchSize);
  return n == 1 ? QStringLiteral("Open 1 Tab") : QStringLiteral("Open %1 Tabs").arg(n);
}

QString MainWindowController::bulkOpenMessage() const {
  const auto n = std::min<qsizetype>(pendingOpenURLs_.size(), kOpenBatchSize);
  QString message = n == 1 ? QStringLiteral("This will open one browser tab.")
                           : QStringLiteral("This will open %1 browser tabs.").arg(n);
  const auto rest = pendingOpenURLs_.size() - n;
  if (rest > 0) message += QStringLiteral(" You will be asked again for the other %1.").arg(rest);
  return message;
}

void MainWindowController::requestBulkDelete() {
  showBulkDeleteConfirmation_ = true;
  publish();
}

void MainWindowController::cancelBulkDelete() {
  showBulkDeleteConfirmation_ = false;
  publish();
}

QString MainWindowController::bulkDeleteButtonTitle() const {
  return QStringLiteral("Delete %1 Saves").arg(multiSelectedIds_.size());
}

void MainWindowController::confirmBulkDelete() {
  showBulkDeleteConfirmation_ = false;
  if (isBulkDeleteInFlight_ || multiSelectedIds_.isEmpty()) {
    publish();
    return;
  }
  isBulkDeleteInFlight_ = true;
  publish();
  auto task = deleteBookmarks(multiSelectedIds_);
}

QCoro::Task<void> MainWindowController::deleteBookmarks(QStringList ids) {
  const QPointer<MainWindowController> alive = this;
  QStringList failed;
  for (const QString& id : ids) {
    try {
      co_await ports_.saves.deleteBookmark(id);
    } catch (...) {
      failed.append(id);
    }
    if (!alive) co_return;
  }
  isBulkDeleteInFlight_ = false;
  const MainWindowSave* shown = failed.isEmpty() ? nullptr : findLoaded(failed.first());
  setSelection(failed, shown ? std::optional<QString>(shown->id()) : std::nullopt);
  setSelectedBookmark(shown ? std::optional<MainWindowSave>(*shown) : std::nullopt);
  if (!failed.isEmpty()) {
    ports_.toasts.show(ToastStyle::warning,
                       QStringLiteral("Could not delete %1 selected save(s).").arg(failed.size()), 4);
  }
  publish();
}

void MainWindowController::clearMultiSelection() {
  setSelection({}, std::nullopt);
  setSelectedBookmark(std::nullopt);
  publish();
}

// --- keyboard

bool MainWindowController::isLibraryKeyboardActive() const {
  if (!ports_.account.isAuthenticated()) return false;
  if (showCommandBar_ || showBookmarkFilters_ || isBookmarkSearchFocused_ || showSettings_ ||
      showNewSmartCollection_ || showTemplatePicker_ || showSplitPicker_) {
    return false;
  }
  if (!selectedSidebarItem_) return true;
  switch (selectedSidebarItem_->kind) {
    case Kind::category:
    case Kind::platform:
    case Kind::smartCollection:
    case Kind::allBookmarks:
      return true;
    default:
      return false;
  }
}

bool MainWindowController::handleArrowKey(int step) {
  if (!isLibraryKeyboardActive()) return false;
  moveBookmarkSelection(step);
  return true;
}

void MainWindowController::moveBookmarkSelection(int step) {
  if (visibleBookmarks_.empty()) return;
  const int count = static_cast<int>(visibleBookmarks_.size());
  int target = step <= 0 ? count - 1 : 0;
  if (selectedBookmark_) {
    const QString id = selectedBookmark_->id();
    const auto found = std::find_if(visibleBookmarks_.cbegin(), visibleBookmarks_.cend(),
                                    [&](const MainWindowSave& s) { return s.id() == id; });
    if (found != visibleBookmarks_.cend()) {
      target = std::clamp(static_cast<int>(found - visibleBookmarks_.cbegin()) + step, 0, count - 1);
    }
  }
  const MainWindowSave save = visibleBookmarks_[static_cast<size_t>(target)];
  setSelectedBookmark(save);
  setSelection({save.id()}, save.id());
  publish();
}

bool MainWindowController::handleReturnKey() {
  if (!isLibraryKeyboardActive() || !selectedBookmark_) return false;
  openSelectedBookmarkURL();
  return true;
}

void MainWindowController::openSelectedBookmarkURL() {
  if (!selectedBookmark_ || selectedBookmark_->originalUrl.isEmpty()) return;
  if (const auto url = webURL(selectedBookmark_->originalUrl)) ports_.services.openURL(*url);
}

bool MainWindowController::handleEscapeKey() {
  if (showCommandBar_) {
    setShowCommandBar(false);
    return true;
  }
  if (showBookmarkFilters_) {
    setShowBookmarkFilters(false);
    return true;
  }
  if (multiSelectedIds_.size() >= 2) {
    collapseMultiSelection();
    return true;
  }
  return false;
}

void MainWindowController::collapseMultiSelection() {
  if (selectedBookmark_)
    setSelection({selectedBookmark_->id()}, selectedBookmark_->id());
  else
    setSelection({}, std::nullopt);
  publish();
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
