#include "App/ClipboardSaving.hpp"

#include "Bookmarks/BookmarkService.hpp"

namespace mivo {

BookmarkClipboardWatcher::BookmarkClipboardWatcher(BookmarkService& service, QObject* parent)
    : ClipboardLinkWatcher(parent), service_(service) {}

QCoro::Task<void> BookmarkClipboardWatcher::saveURL(QString url) {
  try {
    co_await service_.createBookmark(url);
  } catch (...) {
    // The prompt is gone by now; a failed save leaves the library as it was.
  }
}

WatcherClipboardPort::WatcherClipboardPort(ClipboardLinkWatcher& watcher, QObject* parent)
    : ClipboardPort(parent), watcher_(watcher) {
  connect(&watcher_, &ClipboardLinkWatcher::promptChanged, this, &ClipboardPort::changed);
}

}  // namespace mivo
