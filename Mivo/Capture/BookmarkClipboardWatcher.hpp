// BookmarkClipboardWatcher: the copied-link prompt's saves, through the bookmark service's
// writes. The prompt has left by the time a save fails: the failure goes to `reportFailure`.
// Capture's ClipboardWatcher fills the prompt. Main thread.
#pragma once

#include <functional>

#include "Library/ClipboardLinkWatcher.hpp"

namespace mivo {

class BookmarkWrites;

class BookmarkClipboardWatcher : public ClipboardLinkWatcher {
  Q_OBJECT
 public:
  BookmarkClipboardWatcher(BookmarkWrites& saves, std::function<void(QString message)> reportFailure,
                           QObject* parent = nullptr);
  QCoro::Task<void> saveURL(QString url) override;

 private:
  BookmarkWrites& saves_;
  std::function<void(QString message)> reportFailure_;
};

}  // namespace mivo
