// While the window is hidden (closed to the tray) its scene graph and graphics context are let
// go, and the heap they held is returned to the system; showing it again builds them anew from
// the items, which keep their state and images. A software renderer otherwise keeps its
// compiled pipelines, glyph caches, textures and frame buffers for a window nobody sees.
// Main thread only.
#pragma once

class QQuickWindow;

namespace mivo {

void releaseGraphicsWhileHidden(QQuickWindow& window);

}  // namespace mivo
