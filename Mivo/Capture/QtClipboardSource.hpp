// QtClipboardSource: the desktop's clipboard through QClipboard. Its change count moves on each
// change the window system reports. Another program's text is read only up to the bound, since
// QClipboard reads a text whole, whatever its size: on X11 over a connection of its own
// (X11ClipboardText), on Wayland through a pipe of its own (WaylandClipboardText). A copy made
// here, or another window system, goes through QClipboard. Main thread only; needs a
// QGuiApplication.
#pragma once

#include <QObject>

#include "Capture/ClipboardSource.hpp"

namespace mivo {

class QtClipboardSource : public QObject, public ClipboardSource {
  Q_OBJECT
 public:
  explicit QtClipboardSource(QObject* parent = nullptr);
  quint64 changeCount() const override { return changes_; }
  std::optional<QString> text(qsizetype longest) const override;
  bool copiedHere() const override;

 private:
  quint64 changes_ = 0;
};

}  // namespace mivo
