// The copied-link prompt's two sides over the application's one clipboard watcher: the watcher
// saves a link through the bookmark service (result and errors ignored; the prompt has already
// left), and the window's clipboard port reads the watcher's prompt state. Watching the
// clipboard itself belongs to the capture part of the application; until it is there nothing
// is captured and the prompt never shows. Main thread.
#pragma once

#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class BookmarkService;

class BookmarkClipboardWatcher : public ClipboardLinkWatcher {
  Q_OBJECT
 public:
  explicit BookmarkClipboardWatcher(BookmarkService& service, QObject* parent = nullptr);
  QCoro::Task<void> saveURL(QString url) override;

 private:
  BookmarkService& service_;
};

class WatcherClipboardPort : public ClipboardPort {
  Q_OBJECT
 public:
  explicit WatcherClipboardPort(ClipboardLinkWatcher& watcher, QObject* parent = nullptr);
  bool showSavePrompt() const override { return watcher_.showSavePrompt(); }
  std::optional<QString> lastCapturedURL() const override { return watcher_.lastCapturedURL(); }

 private:
  ClipboardLinkWatcher& watcher_;
};

}  // namespace mivo
