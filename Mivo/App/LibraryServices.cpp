/*
 * Connects the library to the rest of the application from both sides. Saves come in as a shared,
 * constant snapshot that is replaced whole when the bookmark service reports a change, while the
 * library's requests go out as calls forwarded to the service, the window controller, the toasts,
 * the clipboard or the log. The objects passed in are used by reference or pointer and not owned,
 * so they must outlive these adapters.
 */
#include "App/LibraryServices.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

#include "Bookmarks/BookmarkService.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/AppLog.hpp"
#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Window/ToastManager.hpp"

namespace mivo {

BookmarkLibrarySource::BookmarkLibrarySource(BookmarkService& service, QObject* parent)
    : LibrarySaveSource(parent),
      service_(service),
      snapshot_(std::make_shared<const std::vector<Bookmark>>(service.bookmarks())) {
  connect(&service_, &BookmarkService::bookmarksChanged, this, [this] {
    // A fresh vector replaces the pointer and the old vector is left untouched, so whoever still
    // holds the earlier snapshot keeps a consistent list. The swap comes before the signal, so
    // that a slot reading the snapshot finds the new saves.
    snapshot_ = std::make_shared<const std::vector<Bookmark>>(service_.bookmarks());
    Q_EMIT bookmarksChanged();
  });
  connect(&service_, &BookmarkService::isLoadingChanged, this, &LibrarySaveSource::isLoadingChanged);
}

bool BookmarkLibrarySource::isLoading() const { return service_.isLoading(); }

WindowLibraryActions::WindowLibraryActions(BookmarkService& service, MainWindowController& window,
                                           WindowServicesPort& services, ToastManager& toasts,
                                           const NoteService* notes, const CanvasService* canvases)
    : service_(service),
      window_(window),
      services_(services),
      toasts_(toasts),
      notes_(notes),
      canvases_(canvases) {}

// Answers nullopt both when no canvas service was given and when the id is unknown, so a caller
// cannot tell the two apart; noteTitle does the same for notes.
std::optional<QString> WindowLibraryActions::canvasTitle(const QString& canvasId) const {
  if (!canvases_) return std::nullopt;
  const auto canvas = canvases_->canvasById(canvasId);
  if (!canvas) return std::nullopt;
  return canvas->title;
}

std::optional<QString> WindowLibraryActions::noteTitle(const QString& noteId) const {
  if (!notes_) return std::nullopt;
  const auto note = notes_->note(noteId);
  if (!note) return std::nullopt;
  return note->displayTitle();
}

QCoro::Task<void> WindowLibraryActions::refreshBookmarks(int limit, bool force) {
  co_await service_.refreshBookmarks(limit, force);
}

// The id is taken by value because the coroutine's frame must own it while the deletion is
// suspended.
QCoro::Task<void> WindowLibraryActions::deleteBookmark(QString id) { co_await service_.deleteBookmark(id); }

bool WindowLibraryActions::openLinkedNote(const Bookmark& save) { return window_.openLinkedNote(save); }

// The window's services open only web links.
void WindowLibraryActions::openURL(const QUrl& url) { services_.openURL(url); }

void WindowLibraryActions::copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void WindowLibraryActions::showToast(ToastStyle style, const QString& message,
                                     std::chrono::milliseconds duration) {
  // Toasts take seconds as a floating-point number: 2500 ms becomes 2.5, where a whole-number
  // division would cut it to 2.
  toasts_.show(style, message, static_cast<double>(duration.count()) / 1000.0);
}

void WindowLibraryActions::logError(const QString& message) { qCWarning(AppLog::data).noquote() << message; }

}  // namespace mivo
