#include "App/LibraryServices.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <stdexcept>

#include "Bookmarks/BookmarkService.hpp"
#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/ToastManager.hpp"
#include "Shell/AppCommands.hpp"

Q_LOGGING_CATEGORY(lcLibrary, "mivo.library")

namespace mivo {

BookmarkLibrarySource::BookmarkLibrarySource(BookmarkService& service, QObject* parent)
    : LibrarySaveSource(parent),
      service_(service),
      snapshot_(std::make_shared<const std::vector<Bookmark>>(service.bookmarks())) {
  connect(&service_, &BookmarkService::bookmarksChanged, this, [this] {
    snapshot_ = std::make_shared<const std::vector<Bookmark>>(service_.bookmarks());
    Q_EMIT bookmarksChanged();
  });
  connect(&service_, &BookmarkService::isLoadingChanged, this, &LibrarySaveSource::isLoadingChanged);
}

bool BookmarkLibrarySource::isLoading() const { return service_.isLoading(); }

WindowLibraryActions::WindowLibraryActions(BookmarkService& service, MainWindowController& window,
                                           AppCommands& commands, ToastManager& toasts)
    : service_(service), window_(window), commands_(commands), toasts_(toasts) {}

QCoro::Task<void> WindowLibraryActions::refreshBookmarks(int limit, bool force) {
  co_await service_.refreshBookmarks(limit, force);
}

QCoro::Task<Bookmark> WindowLibraryActions::refreshBookmarkDetail(QString id) {
  co_return co_await service_.refreshBookmarkDetail(id);
}

QCoro::Task<void> WindowLibraryActions::deleteBookmark(QString id) { co_await service_.deleteBookmark(id); }

QCoro::Task<void> WindowLibraryActions::createBookmark(QString url, std::optional<QString> title) {
  co_await service_.createBookmark(url, title);
}

QCoro::Task<void> WindowLibraryActions::importFile(QUrl fileURL) {
  const QString path = fileURL.toLocalFile();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QStringLiteral("Could not read %1.").arg(QFileInfo(path).fileName()).toStdString());
  QByteArray data = file.readAll();
  const QString type = QMimeDatabase().mimeTypeForFile(path).name();
  co_await service_.uploadMediaBookmark(std::move(data), QFileInfo(path).fileName(), type);
}

QCoro::Task<QStringList> WindowLibraryActions::importMarkdownFiles(QList<QUrl>) {
  throw std::runtime_error(kNoMarkdownImport);
  co_return {};
}

bool WindowLibraryActions::openLinkedNote(const Bookmark& save) {
  return window_.openLinkedNote(mainWindowSave(save));
}

void WindowLibraryActions::postOpenNote(const QString& noteId) {
  commands_.post(QStringLiteral("openNote"), noteId);
}

QCoro::Task<std::optional<QString>> WindowLibraryActions::openOrCreateDailyNote() { co_return std::nullopt; }

// Only web links leave the application.
void WindowLibraryActions::openURL(const QUrl& url) {
  if (MainWindowController::webURL(url.toString())) QDesktopServices::openUrl(url);
}

void WindowLibraryActions::copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void WindowLibraryActions::showToast(library::ToastStyle style, const QString& message,
                                     std::chrono::milliseconds duration) {
  const ToastStyle shown = style == library::ToastStyle::error     ? ToastStyle::error
                           : style == library::ToastStyle::warning ? ToastStyle::warning
                           : style == library::ToastStyle::success ? ToastStyle::success
                                                                   : ToastStyle::info;
  toasts_.show(shown, message, static_cast<double>(duration.count()) / 1000.0);
}

void WindowLibraryActions::logError(const QString& message) { qCWarning(lcLibrary).noquote() << message; }

}  // namespace mivo
