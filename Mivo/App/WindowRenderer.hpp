// The renderer of the application's windows, chosen before the application object exists and
// confirmed once it does, before the first window. Where OpenGL could only be emulated on the
// processor (no graphics device, Mesa told to render in software, or a device whose OpenGL is
// Mesa's software rasterizer all the same), Qt Quick's own software renderer draws the windows: it
// needs neither the emulator's shader compiler nor its buffers, and redraws only what changed.
// Elsewhere OpenGL draws them, its contexts shared with the sign-in windows' web engine. A
// renderer that the environment names (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left to Qt. Main
// thread.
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

// Whether an OpenGL renderer's name (GL_RENDERER) is a rasterizer on the processor (Mesa's
// llvmpipe, softpipe or swrast, also behind a layer such as zink); an empty name (no context)
// counts as one.
bool isSoftwareOpenGL(const QByteArray& rendererName);

// The choice once the application object exists: openGL stays only where `openGLRenderer` (the
// name of the renderer the application's OpenGL context got) is not a software one; any other
// choice is kept without asking.
WindowRenderer confirmWindowRenderer(WindowRenderer chosen,
                                     const std::function<QByteArray()>& openGLRenderer);

// The renderer name of the application's shared OpenGL context, made current for the question
// on a surface of its own; empty when there is no such context or it cannot be made current.
// After the application object.
QByteArray sharedOpenGLRendererName();

// Makes every window of the process use `renderer` (nothing for namedByEnvironment).
void useWindowRenderer(WindowRenderer renderer);

}  // namespace mivo
