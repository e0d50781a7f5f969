// The window's clipboard port over the capture area's copied-link prompt: it reads the prompt's
// state and runs its actions. Main thread.
#pragma once

#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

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
