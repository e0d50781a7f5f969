#include "App/HiddenWindowRelease.hpp"

#include <QQuickWindow>

#include "Bookmarks/HeapRelease.hpp"

namespace mivo {

void releaseGraphicsWhileHidden(QQuickWindow& window) {
  window.setPersistentGraphics(false);
  window.setPersistentSceneGraph(false);
  // Emitted on the render thread once the scene graph is gone; the trim runs on the main thread.
  QObject::connect(
      &window, &QQuickWindow::sceneGraphInvalidated, &window, [] { releaseFreedHeapMemory(); },
      Qt::QueuedConnection);
}

}  // namespace mivo
