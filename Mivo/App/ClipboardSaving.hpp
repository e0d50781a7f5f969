// The copied-link prompt's two sides over the application's one clipboard watcher: the watcher
// saves a link through the bookmark service's writes (a failure is reported through
// `reportFailure`, the prompt having already left), and the window's clipboard port reads the
// watcher's prompt state and runs its actions. Capture's ClipboardWatcher fills the prompt. Main thread.
#pragma once

#include <functional>

#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowPorts.hpp"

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

class WatcherClipboardPort : public ClipboardPort {
  Q_OBJECT
 public:
  explicit WatcherClipboardPort(ClipboardLinkWatcher& watcher, QObject* parent = nullptr);
  bool showSavePrompt() const override { return watcher_.showSavePrompt(); }
  std::optional<QString> lastCapturedURL() const override { return watcher_.lastCapturedURL(); }
  void save() override { watcher_.save(); }
  void dismiss() override { watcher_.dismiss(); }

 private:
  ClipboardLinkWatcher& watcher_;
};

}  // namespace mivo
