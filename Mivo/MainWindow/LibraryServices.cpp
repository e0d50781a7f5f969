/*
 * Feeds the library browser with saves and carries out its actions. Changes of the bookmark list
 * come up as the source's signals, with the snapshot replaced before the change is told. The
 * status note and the failure text are not stored but worked out on each call from the list, the
 * refused changes and the server problem. Actions go the other way, each handed to a collaborator
 * held by reference, which must outlive the actions object.
 */
#include "MainWindow/LibraryServices.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

#include "Bookmarks/BookmarkFeed.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkWrites.hpp"
#include "Data/AppLog.hpp"
#include "Data/CountText.hpp"
#include "Data/RefusedMutations.hpp"
#include "Data/ToastManager.hpp"
#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/MainWindowController.hpp"

namespace mivo {

BookmarkLibrarySource::BookmarkLibrarySource(const BookmarkList& list, RefusedMutationsModel* refused,
                                             QObject* parent)
    : LibrarySaveSource(parent), list_(list), refused_(refused), snapshot_(list.snapshot()) {
  // The list's own snapshot: the saves are held once, not copied on every change.
  connect(&list_, &BookmarkList::bookmarksChanged, this, [this] {
    // Replaced before the signal, so a slot that calls bookmarks() already gets the new saves.
    snapshot_ = list_.snapshot();
    Q_EMIT bookmarksChanged();
  });
  connect(&list_, &BookmarkList::isLoadingChanged, this, &LibrarySaveSource::isLoadingChanged);
  connect(&list_, &BookmarkList::refreshStateChanged, this, &LibrarySaveSource::statusNoteChanged);
  if (refused_) {
    connect(refused_, &RefusedMutationsModel::countChanged, this, &LibrarySaveSource::statusNoteChanged);
    // Each refresh looks again at what the server refused (a drain runs before it).
    connect(&list_, &BookmarkList::refreshStateChanged, refused_,
            [model = refused_] { auto reload = model->refresh(); });
    // A first look, so that refusals from before this source existed are told without waiting for
    // a list refresh. The count signal is connected above, before this call, so its result reaches
    // the note.
    auto reload = refused_->refresh();
  }
}

bool BookmarkLibrarySource::isLoading() const { return list_.isLoading(); }
qsizetype BookmarkLibrarySource::librarySize() const { return list_.librarySize(); }
// A server problem counts as loaded, or the browser would wait for a first load that cannot come.
bool BookmarkLibrarySource::hasLoaded() const { return list_.hasLoaded() || !serverProblem_.isEmpty(); }

void BookmarkLibrarySource::setServerProblem(QString problem) {
  // The same problem told again emits nothing.
  if (serverProblem_ == problem) return;
  serverProblem_ = std::move(problem);
  // hasLoaded() depends on the problem as well as the note does, so both signals go out.
  Q_EMIT isLoadingChanged();
  Q_EMIT statusNoteChanged();
}

// One line for each condition that holds, in this order, and an empty text when none does: a
// server problem together with two refused changes gives two lines.
QString BookmarkLibrarySource::statusNote() const {
  QStringList lines;
  if (!serverProblem_.isEmpty()) lines << QString::fromUtf8(kServerAway).arg(serverProblem_);
  // The filling text holds an ellipsis, which lies outside Latin-1, so it is read as UTF-8.
  if (list_.isFilling())
    lines << QString::fromUtf8(kLibraryFilling).arg(countText(static_cast<qint64>(snapshot_->size())));
  if (list_.isPartialRefresh()) lines << QString::fromLatin1(kPartialRefresh).arg(list_.refreshProblem());
  if (refused_ && refused_->count() > 0)
    lines << QString::fromLatin1(kChangesRefused).arg(countText(refused_->count()));
  return lines.join(QLatin1Char('\n'));
}

QString BookmarkLibrarySource::loadFailure() const {
  // The server problem outranks the list's own failure while it is set.
  return serverProblem_.isEmpty() ? list_.loadFailure() : serverProblem_;
}

WindowLibraryActions::WindowLibraryActions(BookmarkFeed& feed, BookmarkWrites& writes,
                                           MainWindowController& window, WindowServicesPort& services,
                                           ToastManager& toasts, LinkedTitles titles)
    : feed_(feed),
      writes_(writes),
      window_(window),
      services_(services),
      toasts_(toasts),
      titles_(std::move(titles)) {}

std::optional<QString> WindowLibraryActions::canvasTitle(const QString& canvasId) const {
  // The lookup may be unset, and calling an empty std::function throws, so it is tested first.
  return titles_.canvas ? titles_.canvas(canvasId) : std::nullopt;
}

std::optional<QString> WindowLibraryActions::noteTitle(const QString& noteId) const {
  return titles_.note ? titles_.note(noteId) : std::nullopt;
}

QCoro::Task<void> WindowLibraryActions::refreshBookmarks(int limit, bool force) {
  co_await feed_.refreshBookmarks(limit, force);
}

QCoro::Task<void> WindowLibraryActions::deleteBookmark(QString id) { co_await writes_.deleteBookmark(id); }

bool WindowLibraryActions::openLinkedNote(const Bookmark& save) { return window_.openLinkedNote(save); }

// The window's services open only web links.
void WindowLibraryActions::openURL(const QUrl& url) { services_.openURL(url); }

void WindowLibraryActions::copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void WindowLibraryActions::showToast(ToastStyle style, const QString& message,
                                     std::chrono::milliseconds duration) {
  // Milliseconds become fractional seconds for the toast: 2500 ms is shown as 2.5.
  toasts_.show(style, message, static_cast<double>(duration.count()) / 1000.0);
}

void WindowLibraryActions::logError(const QString& message) { qCWarning(AppLog::data).noquote() << message; }

}  // namespace mivo
