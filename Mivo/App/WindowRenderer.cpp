/*
 * Settles the renderer in two steps: a first choice from environment variables and device names,
 * which needs no OpenGL, then a check against the name a live context reports. The deciding
 * functions get their facts through callables and change nothing. Only useWindowRenderer acts,
 * through a setting for the whole process that must be made before the first window.
 */
#include "App/WindowRenderer.hpp"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>

// Qt Gui's context that every OpenGL context of the process shares with (made by the application
// object under Qt::AA_ShareOpenGLContexts).
QOpenGLContext* qt_gl_global_share_context();

namespace mivo {

namespace {

// Mesa's reading of a yes/no variable.
bool mesaSaysYes(const QByteArray& value) {
  const QByteArray lower = value.trimmed().toLower();
  return lower == "1" || lower == "y" || lower == "yes" || lower == "true";
}

bool isGraphicsDevice(const QString& node) {
  // A DRM card or render node, or the proprietary driver's device (nvidia0, not nvidiactl).
  if (node.startsWith(QLatin1String("card")) || node.startsWith(QLatin1String("renderD"))) return true;
  // The length check guards at(6): "nvidia0" has a digit there and counts, "nvidiactl" has a "c"
  // and does not, and a bare "nvidia" is too short.
  return node.size() > 6 && node.startsWith(QLatin1String("nvidia")) && node.at(6).isDigit();
}

}  // namespace

GraphicsFacts GraphicsFacts::ofThisSystem() {
  return {
      [](const char* name) { return qgetenv(name); },
      [] {
        // Device nodes are neither regular files nor folders, so QDir lists them only with the
        // System filter. A missing folder gives an empty list, which leads to the software
        // renderer.
        QStringList nodes = QDir(QStringLiteral("/dev/dri")).entryList(QDir::System | QDir::Files);
        nodes +=
            QDir(QStringLiteral("/dev")).entryList({QStringLiteral("nvidia*")}, QDir::System | QDir::Files);
        return nodes;
      }};
}

WindowRenderer chooseWindowRenderer(const GraphicsFacts& facts) {
  // Any value that is not empty counts, and it wins over both Mesa's variable and the devices
  // found.
  if (!facts.environment("QT_QUICK_BACKEND").isEmpty() || !facts.environment("QSG_RHI_BACKEND").isEmpty())
    return WindowRenderer::namedByEnvironment;
  if (mesaSaysYes(facts.environment("LIBGL_ALWAYS_SOFTWARE"))) return WindowRenderer::software;
  const QStringList nodes = facts.deviceNodes();
  return std::any_of(nodes.begin(), nodes.end(), isGraphicsDevice) ? WindowRenderer::openGL
                                                                   : WindowRenderer::software;
}

// The name is searched, not compared whole, because renderers add details such as the processor's
// features after the rasterizer's name.
bool isSoftwareOpenGL(const QByteArray& rendererName) {
  const QByteArray name = rendererName.trimmed().toLower();
  if (name.isEmpty()) return true;
  // swrast names itself "Software Rasterizer".
  for (const char* rasterizer : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (name.contains(rasterizer)) return true;
  return false;
}

WindowRenderer confirmWindowRenderer(WindowRenderer chosen,
                                     const std::function<QByteArray()>& openGLRenderer) {
  // The callable is used only for openGL, so the other choices cost no context switch.
  if (chosen != WindowRenderer::openGL) return chosen;
  return isSoftwareOpenGL(openGLRenderer()) ? WindowRenderer::software : WindowRenderer::openGL;
}

QByteArray sharedOpenGLRendererName() {
  QOpenGLContext* context = qt_gl_global_share_context();
  if (!context || !context->isValid()) return {};
  QOffscreenSurface surface;
  // The surface takes the context's own format, because a context can be made current only on a
  // compatible surface.
  surface.setFormat(context->format());
  surface.create();
  if (!context->makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
  // The string belongs to OpenGL, so it is copied while the context is still current. A null
  // answer becomes an empty name, which isSoftwareOpenGL counts as software.
  QByteArray result(name ? name : "");
  context->doneCurrent();
  return result;
}

void useWindowRenderer(WindowRenderer renderer) {
  switch (renderer) {
    case WindowRenderer::openGL:
      QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
      break;
    case WindowRenderer::software:
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      break;
    // No API is set here, which leaves Qt to follow its own variables.
    case WindowRenderer::namedByEnvironment:
      break;
  }
}

}  // namespace mivo
