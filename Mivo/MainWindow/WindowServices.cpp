/*
 * Routes each call of the window to the HTTP API, the bookmark writes or a hook, and decides who
 * hears of a failure. accountRecord() lets exceptions reach its awaiter, which WindowGate needs to
 * tell a failed check from an empty profile; the other API calls only log them, and saveLink()
 * also tells the user through a hook. Except for openURL, an empty hook makes its call do nothing.
 */
#include "MainWindow/WindowServices.hpp"

#include <QDebug>
#include <QDesktopServices>

#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkWrites.hpp"
#include "Data/BackendMode.hpp"
#include "MainWindow/MainWindowController.hpp"

namespace mivo {

WindowServices::WindowServices(V2DynamicAPI& api, UserDefaults& defaults, BookmarkWrites& saves, Hooks hooks)
    : api_(api), defaults_(defaults), saves_(saves), hooks_(std::move(hooks)) {}

QCoro::Task<QVariant> WindowServices::accountRecord() {
  const QString path = QStringLiteral("users/me");
  co_return co_await api_.get(path);
}

QCoro::Task<void> WindowServices::provisionAccount() {
  try {
    const QString path = QStringLiteral("users/me");
    // The answer is dropped; the request itself is the purpose.
    co_await api_.get(path);
  } catch (const std::exception& e) {
    qWarning("account provisioning call failed: %s", e.what());
  }
}

QCoro::Task<void> WindowServices::recordCloudBackendMode() {
  // Read when the call starts, so the caller must have stored the cloud mode by then.
  if (isSelfHostedBackend(defaults_)) co_return;
  try {
    QVariantMap body;
    body.insert(QStringLiteral("backendMode"), QStringLiteral("cloud"));
    const QString path = QStringLiteral("users/me/profile");
    co_await api_.patch(path, body);
  } catch (const std::exception& e) {
    qWarning("backend mode not recorded: %s", e.what());
  }
}

void WindowServices::applyBackendMode() {
  if (hooks_.applyBackendMode) hooks_.applyBackendMode();
}

// Only web links leave the application.
void WindowServices::openURL(const QUrl& url) {
  if (!isWebURL(url)) return;
  if (hooks_.openURL)
    hooks_.openURL(url);
  else
    QDesktopServices::openUrl(url);
}

void WindowServices::reportBookmarkOpened(const QString& id) {
  if (hooks_.reportBookmarkOpened) hooks_.reportBookmarkOpened(id.toLower());
}

void WindowServices::saveLink(const QString& url) {
  // The lambda captures nothing on purpose: the closure is gone at the end of this statement,
  // while parameters live in the coroutine's frame. The link and the hook are copied there; saves
  // is a reference and must outlive the write.
  [](BookmarkWrites& saves, QString link, std::function<void(const QString&)> tell) -> QCoro::Task<void> {
    try {
      co_await saves.createBookmark(link);
    } catch (...) {
      const QString reason = localizedDescription(std::current_exception());
      qWarning("dropped link not saved: %s", qPrintable(reason));
      if (tell) tell(QStringLiteral("Couldn't save the dropped link: ") + reason);
    }
  }(saves_, url, hooks_.tellFailure);
}

void WindowServices::importMarkdownNote(const QString& localPath) {
  if (hooks_.importMarkdownNote) hooks_.importMarkdownNote(localPath);
}

}  // namespace mivo
