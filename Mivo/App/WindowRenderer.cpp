#include "App/WindowRenderer.hpp"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>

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
  return node.size() > 6 && node.startsWith(QLatin1String("nvidia")) && node.at(6).isDigit();
}

}  // namespace

GraphicsFacts GraphicsFacts::ofThisSystem() {
  return {
      [](const char* name) { return qgetenv(name); },
      [] {
        QStringList nodes = QDir(QStringLiteral("/dev/dri")).entryList(QDir::System | QDir::Files);
        nodes +=
            QDir(QStringLiteral("/dev")).entryList({QStringLiteral("nvidia*")}, QDir::System | QDir::Files);
        return nodes;
      }};
}

WindowRenderer chooseWindowRenderer(const GraphicsFacts& facts) {
  if (!facts.environment("QT_QUICK_BACKEND").isEmpty() || !facts.environment("QSG_RHI_BACKEND").isEmpty())
    return WindowRenderer::namedByEnvironment;
  if (mesaSaysYes(facts.environment("LIBGL_ALWAYS_SOFTWARE"))) return WindowRenderer::software;
  const QStringList nodes = facts.deviceNodes();
  return std::any_of(nodes.begin(), nodes.end(), isGraphicsDevice) ? WindowRenderer::openGL
                                                                   : WindowRenderer::software;
}

void useWindowRenderer(WindowRenderer renderer) {
  switch (renderer) {
    case WindowRenderer::openGL:
      QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
      break;
    case WindowRenderer::software:
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      break;
    case WindowRenderer::namedByEnvironment:
      break;
  }
}

}  // namespace mivo
