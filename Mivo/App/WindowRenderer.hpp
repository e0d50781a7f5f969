// The renderer of the application's windows, chosen once before the application object exists.
// Where OpenGL could only be emulated on the processor (no graphics device, or Mesa told to render
// in software), Qt Quick's own software renderer draws the windows: it needs neither the
// emulator's shader compiler nor its buffers, and redraws only what changed. Elsewhere OpenGL
// draws them, its contexts shared with the sign-in windows' web engine. A renderer that the
// environment names (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left to Qt. Main thread.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace mivo {

enum class WindowRenderer { openGL, software, namedByEnvironment };

// What the choice reads: the system's, or a test's.
struct GraphicsFacts {
  std::function<QByteArray(const char* name)> environment;
  // The names of the graphics device nodes (/dev/dri/*, /dev/nvidia*).
  std::function<QStringList()> deviceNodes;

  static GraphicsFacts ofThisSystem();
};

WindowRenderer chooseWindowRenderer(const GraphicsFacts& facts);

// Makes every window of the process use `renderer` (nothing for namedByEnvironment).
void useWindowRenderer(WindowRenderer renderer);

}  // namespace mivo
