#include "Capture/BookmarkClipboardWatcher.hpp"

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkWrites.hpp"

namespace mivo {

BookmarkClipboardWatcher::BookmarkClipboardWatcher(BookmarkWrites& saves,
                                                   std::function<void(QString message)> reportFailure,
                                                   QObject* parent)
    : ClipboardLinkWatcher(parent), saves_(saves), reportFailure_(std::move(reportFailure)) {}

QCoro::Task<void> BookmarkClipboardWatcher::saveURL(QString url) {
  std::optional<QString> failure;
  try {
    co_await saves_.createBookmark(url);
  } catch (...) {
    // The prompt is gone by now: the failure is told, the library stays as it was.
    failure = localizedDescription(std::current_exception());
  }
  if (failure && reportFailure_) reportFailure_(QStringLiteral("Couldn't save the copied link: ") + *failure);
}

}  // namespace mivo
