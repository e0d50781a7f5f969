// Pictures of a window once it has come to rest, for screenshot tests: no image or loader still
// loading and the rendered frame unchanged for a while. Main thread only.
#pragma once

#include <QImage>
#include <QString>

class QQuickWindow;

namespace mivo::testing {

// Waits until nothing shown in the window is loading (its pictures arrived, for ten seconds at
// most), then renders it until its picture stays the same for `quietMs` and returns that picture;
// after `limitMs` (a spinner that never stops) the last one rendered.
QImage settledFrame(QQuickWindow* window, int quietMs = 300, int limitMs = 2000);

// The settled picture written as saveScreenshot writes it; false when it can't be.
bool saveSettledScreenshot(QQuickWindow* window, const QString& name);

// Runs the event loop until no item of the window waits to be laid out (polished); false after
// `limitMs`.
bool waitForLayout(QQuickWindow* window, int limitMs = 5000);

// Runs the event loop until the window has swapped no frame for `quietMs` (its animations ended);
// false when it still draws after `limitMs`.
bool waitForIdleWindow(QQuickWindow* window, int quietMs = 300, int limitMs = 10000);

}  // namespace mivo::testing
