#include "SettledFrame.hpp"

#include <QtQuickTest/quicktest.h>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "Data/MivoAsyncImageItem.hpp"
#include "TestSupport.hpp"

namespace mivo::testing {

namespace {

// Image, AnimatedImage, BorderImage and Loader share the status values; 2 is Loading.
constexpr int kLoading = 2;
// How long pictures may take to arrive.
constexpr int kLoadLimitMs = 10000;

// A shown image of the loader, with an address and a size, that has not arrived yet.
bool asyncImageLoading(QQuickItem* item) {
  const auto* image = qobject_cast<MivoAsyncImageItem*>(item);
  return image && image->isVisible() && image->width() > 0 && image->height() > 0 &&
         !image->url().isEmpty() && image->phase() == MivoAsyncImageItem::Phase::Empty;
}

bool loadingBelow(QQuickItem* item) {
  if ((item->inherits("QQuickImageBase") || item->inherits("QQuickLoader")) &&
      item->property("status").toInt() == kLoading)
    return true;
  if (asyncImageLoading(item)) return true;
  for (QQuickItem* child : item->childItems())
    if (loadingBelow(child)) return true;
  return false;
}

}  // namespace

QImage settledFrame(QQuickWindow* window, int quietMs, int limitMs) {
  (void)QTest::qWaitFor([window] { return !loadingBelow(window->contentItem()); }, kLoadLimitMs);
  const QDeadlineTimer deadline(limitMs);
  QImage last = window->grabWindow();
  QElapsedTimer unchanged;
  unchanged.start();
  while (!deadline.hasExpired()) {
    // Polling, as QTRY_VERIFY does: animations and image loads run between the renderings.
    QTest::qWait(50);  // the poll's interval
    QImage frame = window->grabWindow();
    if (frame != last || loadingBelow(window->contentItem())) {
      last = std::move(frame);
      unchanged.restart();
    } else if (unchanged.elapsed() >= quietMs) {
      break;
    }
  }
  return last;
}

bool saveSettledScreenshot(QQuickWindow* window, const QString& name) {
  return window && saveScreenshot(settledFrame(window), name);
}

bool waitForLayout(QQuickWindow* window, int limitMs) { return QQuickTest::qWaitForPolish(window, limitMs); }

bool waitForIdleWindow(QQuickWindow* window, int quietMs, int limitMs) {
  QElapsedTimer sinceFrame;
  sinceFrame.start();
  const auto swapped =
      QObject::connect(window, &QQuickWindow::frameSwapped, window, [&sinceFrame] { sinceFrame.restart(); });
  const bool idle = QTest::qWaitFor([&] { return sinceFrame.elapsed() >= quietMs; }, limitMs);
  QObject::disconnect(swapped);
  return idle;
}

}  // namespace mivo::testing
