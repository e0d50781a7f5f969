/*
 * Keeps the captured link and the prompt flag, and starts saves that run on by themselves. Save
 * and a matching pasted link both go through startSaving, which hands the link to the subclass's
 * saveURL.
 */
#include "Library/ClipboardLinkWatcher.hpp"

#include <exception>

namespace mivo {

void ClipboardLinkWatcher::setCaptured(std::optional<QString> url, bool showPrompt) {
  lastCapturedURL_ = std::move(url);
  showSavePrompt_ = showPrompt;
  Q_EMIT promptChanged();
}

void ClipboardLinkWatcher::save() {
  if (!lastCapturedURL_) return;
  const QString url = *lastCapturedURL_;
  showSavePrompt_ = false;
  Q_EMIT promptChanged();
  startSaving(url);
}

void ClipboardLinkWatcher::saveLink(const QString& url) {
  if (promptVisible() && lastCapturedURL_ == url)
    save();
  else
    startSaving(url);
}

void ClipboardLinkWatcher::startSaving(QString url) {
  // The lambda captures nothing: its closure dies with this statement, while parameters live on in
  // the coroutine's frame.
  auto saving = [](ClipboardLinkWatcher* watcher, QString link) -> QCoro::Task<void> {
    try {
      co_await watcher->saveURL(std::move(link));
    } catch (const std::exception&) {
      // The watcher reports its own failures.
    }
  }(this, std::move(url));
}

void ClipboardLinkWatcher::dismiss() {
  showSavePrompt_ = false;
  lastCapturedURL_.reset();
  Q_EMIT promptChanged();
}

}  // namespace mivo
