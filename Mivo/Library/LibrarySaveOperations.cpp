/*
 * Carries out what the user asks of saves in the library: opening or copying a link, and deleting
 * or opening one or many after a confirmation. A request stores its pending state, a confirm
 * method takes that state and acts, and a dismiss method drops it. Deletes run as detached
 * coroutines through actions_ and then adjust the selection in navigation_. Methods that change
 * pending state call refresh(), which compares each property with the value last notified and
 * emits only the differences.
 */
#include "Library/LibrarySaveOperations.hpp"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <exception>

#include "Bookmarks/BookmarkLinks.hpp"
#include "Data/CountText.hpp"
#include "Data/FailureSentence.hpp"
#include "Library/AssignChanged.hpp"
#include "Library/DetachedTask.hpp"

namespace mivo {

LibrarySaveOperations::LibrarySaveOperations(WindowNavigation& navigation, const VisibleSavesModel& model,
                                             const LibrarySelection& selection, LibraryActions& actions,
                                             QObject* parent)
    : QObject(parent), navigation_(navigation), model_(model), selection_(selection), actions_(actions) {
  // Fills notified_ with the starting values, so later calls signal only real changes.
  refresh();
}

void LibrarySaveOperations::refresh() {
  if (assignChanged(notified_.pendingDelete, pendingBookmarkDeleteID()))
    Q_EMIT pendingBookmarkDeleteIDChanged();
  if (assignChanged(notified_.showBulkOpen, showBulkOpen_)) Q_EMIT showBulkOpenConfirmationChanged();
  if (assignChanged(notified_.showBulkDelete, showBulkDelete_)) Q_EMIT showBulkDeleteConfirmationChanged();
  if (assignChanged(notified_.bulkInFlight, bulkInFlight_)) Q_EMIT isBulkDeleteInFlightChanged();
  if (assignChanged(notified_.canOpenAll, canOpenAll())) Q_EMIT canOpenAllChanged();
  if (assignChanged(notified_.bulkOpenButtonTitle, bulkOpenButtonTitle()))
    Q_EMIT bulkOpenButtonTitleChanged();
  if (assignChanged(notified_.bulkOpenMessage, bulkOpenMessage())) Q_EMIT bulkOpenMessageChanged();
  // The title depends on the selection held in navigation_, so a selection change also needs a
  // refresh() for QML to see the new number.
  if (assignChanged(notified_.bulkDeleteButtonTitle, bulkDeleteButtonTitle()))
    Q_EMIT bulkDeleteButtonTitleChanged();
}

// Context menu ------------------------------------------------------------------------------------

void LibrarySaveOperations::openInBrowser(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  const auto& link = model_.saveAt(row).originalUrl;
  if (!link) return;
  if (const auto url = webURL(*link)) actions_.openURL(*url);
}

void LibrarySaveOperations::copyLink(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  const auto& link = model_.saveAt(row).originalUrl;
  // webURL() only decides whether the link qualifies; the text copied is the stored one.
  if (link && webURL(*link)) actions_.copyText(*link);
}

void LibrarySaveOperations::requestDelete(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  // The id is kept, not the row, because rows can move while the question is open.
  pendingDelete_ = model_.idAt(row);
  refresh();
}

// One save's delete -------------------------------------------------------------------------------

void LibrarySaveOperations::dismissDeleteConfirmation() {
  pendingDelete_.reset();
  refresh();
}

void LibrarySaveOperations::confirmDelete() {
  if (!pendingDelete_) return;
  // Copied before the reset destroys it. Clearing the pending id first makes a second confirm do
  // nothing.
  const QString id = *pendingDelete_;
  pendingDelete_.reset();
  refresh();
  runDetached(deleteBookmark(id));
}

// The id is taken by value so that it lives in the coroutine's frame across the wait.
QCoro::Task<void> LibrarySaveOperations::deleteBookmark(QString id) {
  QPointer<LibrarySaveOperations> self(this);
  try {
    co_await actions_.deleteBookmark(id);
  } catch (const std::exception& error) {
    // A failed delete leaves the selection alone. The warning is skipped if this object went away
    // during the wait.
    if (self) warn(QStringLiteral("Could not delete this save: ") + failureSentence(error));
    co_return;
  }
  if (!self) co_return;
  // Read after the wait, so selection changes made meanwhile are kept. The id must leave all four
  // fields, or the selection would still refer to a deleted save.
  WindowNavigation::Selection next = navigation_.selection();
  next.selected.remove(id);
  next.recency.removeAll(id);
  if (next.shown == id) next.shown.reset();
  if (next.anchor == id) next.anchor.reset();
  navigation_.setSelection(std::move(next));
}

// The multi-selection -----------------------------------------------------------------------------

QList<QUrl> LibrarySaveOperations::selectedBookmarkURLs() const {
  QList<QUrl> urls;
  if (navigation_.selection().selected.isEmpty()) return urls;
  const SaveIndex& loaded = model_.saveIndex();
  for (const QString& id : selection_.multiSelectedIds()) {
    const int row = selection_.firstLoadedRow(id);
    // Selected saves that are not loaded, have no link or have no web link are skipped, so the
    // list can be shorter than the selection.
    if (row < 0 || !loaded.at(row).originalUrl) continue;
    if (const auto url = webURL(*loaded.at(row).originalUrl)) urls.push_back(*url);
  }
  return urls;
}

bool LibrarySaveOperations::hasSelectedWebLink() const {
  const SaveIndex& loaded = model_.saveIndex();
  for (const QString& id : navigation_.selection().selected) {
    const int row = loaded.firstRowOf(id);
    if (row < 0) continue;
    const auto& link = loaded.at(row).originalUrl;
    // Stops at the first link found instead of building the whole list as selectedBookmarkURLs()
    // does.
    if (link && webURL(*link)) return true;
  }
  return false;
}

void LibrarySaveOperations::askToOpenSelected() {
  // The links are fixed when the question is asked; later selection changes do not alter what
  // opens. With no link there is no question.
  pendingOpenURLs_ = selectedBookmarkURLs();
  showBulkOpen_ = !pendingOpenURLs_.isEmpty();
  refresh();
}

void LibrarySaveOperations::askToDeleteSelected() {
  showBulkDelete_ = true;
  refresh();
}

void LibrarySaveOperations::dismissBulkConfirmations() {
  showBulkOpen_ = showBulkDelete_ = false;
  pendingOpenURLs_.clear();
  refresh();
}

// Opens the next batch of links; a longer selection asks again for the rest, and the selection
// is cleared once every link is open.
void LibrarySaveOperations::confirmBulkOpen() {
  if (!showBulkOpen_) return;
  const QList<QUrl> batch = pendingOpenURLs_.mid(0, kOpenBatchSize);
  // Steps by the batch actually taken: if kOpenBatchSize were 10, 25 links would open as 10, 10
  // and 5, with a confirmation before each batch.
  pendingOpenURLs_ = pendingOpenURLs_.mid(batch.size());
  for (const QUrl& url : batch) actions_.openURL(url);
  showBulkOpen_ = !pendingOpenURLs_.isEmpty();
  if (pendingOpenURLs_.isEmpty()) navigation_.clearSelection();
  refresh();
}

QString LibrarySaveOperations::bulkOpenButtonTitle() const {
  const auto n = std::min<qsizetype>(pendingOpenURLs_.size(), kOpenBatchSize);
  return n == 1 ? QStringLiteral("Open 1 Tab") : QStringLiteral("Open %1 Tabs").arg(countText(n));
}

QString LibrarySaveOperations::bulkOpenMessage() const {
  const auto n = std::min<qsizetype>(pendingOpenURLs_.size(), kOpenBatchSize);
  QString message = n == 1 ? QStringLiteral("This will open one browser tab.")
                           : QStringLiteral("This will open %1 browser tabs.").arg(countText(n));
  // Only links beyond the next batch count as the rest: with a batch size of 10, 25 pending links
  // give 10 tabs and 15 others.
  const auto rest = pendingOpenURLs_.size() - n;
  if (rest > 0) message += QStringLiteral(" You will be asked again for the other %1.").arg(countText(rest));
  return message;
}

QString LibrarySaveOperations::bulkDeleteButtonTitle() const {
  return QStringLiteral("Delete %1 Saves").arg(countText(navigation_.selection().selected.size()));
}

void LibrarySaveOperations::confirmBulkDelete() {
  showBulkDelete_ = false;
  // A second confirmation during a running delete, or one with nothing selected, only closes the
  // question.
  if (bulkInFlight_ || navigation_.selection().selected.isEmpty()) {
    refresh();
    return;
  }
  // Set before the task starts, so the running state is already visible when the first delete
  // begins.
  bulkInFlight_ = true;
  refresh();
  runDetached(deleteSelectedBookmarks(selection_.multiSelectedIds()));
}

QCoro::Task<void> LibrarySaveOperations::deleteSelectedBookmarks(QStringList ids) {
  QPointer<LibrarySaveOperations> self(this);
  QStringList failed;
  for (const QString& id : ids) {
    try {
      co_await actions_.deleteBookmark(id);
    } catch (const std::exception&) {
      // One failure does not stop the run; the id is remembered and the next save is tried.
      failed.push_back(id);
    }
    // Checked after each delete, since the next turn of the loop uses actions_ again.
    if (!self) co_return;
  }
  bulkInFlight_ = false;
  // What failed becomes the new selection, ready for another try: if only b of a, b and c fails, b
  // alone is selected and is the anchor. With no failure the selection ends empty.
  WindowNavigation::Selection next;
  next.selected = QSet<QString>(failed.cbegin(), failed.cend());
  if (!failed.isEmpty()) {
    next.recency = selection_.recencyFor({}, next.selected, failed.front());
    const auto first = selection_.loadedBookmark(failed.front());
    // A failed save that is not loaded stays selected, but none is shown.
    if (first) next.shown = first->id();
    next.anchor = failed.front();
  }
  navigation_.setSelection(std::move(next));
  refresh();
  if (!failed.isEmpty()) {
    warn(QStringLiteral("Could not delete ") + countText(failed.size()) +
         QStringLiteral(" selected save(s)."));
  }
}

void LibrarySaveOperations::warn(const QString& message) {
  actions_.showToast(ToastStyle::warning, message, kToastDuration);
}

}  // namespace mivo
