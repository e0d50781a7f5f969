// While the window is hidden (closed to the tray) its scene graph and graphics context are let
// go, and the heap they held is returned to the system; showing it again builds them anew from
// the items, which keep their state and images. A software renderer otherwise keeps its
// compiled pipelines, glyph caches, textures and frame buffers for a window nobody sees. Qt
// Quick's own software renderer, which has no graphics context, keeps its scene graph (the nodes
// and the window's backing store) while hidden. Main thread only.
#pragma once

class QQuickWindow;

namespace mivo {

void releaseGraphicsWhileHidden(QQuickWindow& window);

}  // namespace mivo
