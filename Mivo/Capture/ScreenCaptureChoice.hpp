// The choices behind a screen capture, free of any window system: which window counts as the
// front window, and which screen lies under the mouse pointer. Plain functions; any thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace mivo {

struct CaptureWindow {
  quint32 id = 0;
  std::optional<qint64> processId;  // none when the window names no owner
  QRect frame;                      // in screen coordinates
  bool onScreen = true;
};

// The largest window (the first on equal areas) of the front application that is on screen, not
// this process's own and larger than 40 by 40; when the front application has none, the largest
// such window of any application. A window without an owner belongs to the front application
// only while there is no front application.
std::optional<CaptureWindow> frontmostCaptureWindow(const std::vector<CaptureWindow>& windows,
                                                    qint64 ownProcessId,
                                                    std::optional<qint64> frontProcessId);

// The index of the first screen whose geometry holds `pointer`, else `primary`; none without screens.
std::optional<int> captureScreenIndex(const std::vector<QRect>& screens, QPoint pointer, int primary);

}  // namespace mivo
