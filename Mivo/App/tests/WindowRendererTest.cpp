// The renderer chosen for the windows from the environment and the graphics devices.
#include <QTest>

#include "App/WindowRenderer.hpp"

using namespace mivo;

Q_DECLARE_METATYPE(mivo::WindowRenderer)

class WindowRendererTest : public QObject {
  Q_OBJECT

 private slots:
  void choice_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<WindowRenderer>("expected");
    const QStringList none;
    QTest::newRow("no graphics device") << none << none << WindowRenderer::software;
    QTest::newRow("only a driver's control node")
        << none << QStringList{"nvidiactl", "by-path"} << WindowRenderer::software;
    QTest::newRow("a render node") << none << QStringList{"renderD128"} << WindowRenderer::openGL;
    QTest::newRow("a card node") << none << QStringList{"card0"} << WindowRenderer::openGL;
    QTest::newRow("the proprietary driver's device")
        << none << QStringList{"nvidiactl", "nvidia0"} << WindowRenderer::openGL;
    QTest::newRow("Mesa told to render in software")
        << QStringList{"LIBGL_ALWAYS_SOFTWARE=true"} << QStringList{"renderD128"} << WindowRenderer::software;
    QTest::newRow("Mesa told not to")
        << QStringList{"LIBGL_ALWAYS_SOFTWARE=0"} << QStringList{"renderD128"} << WindowRenderer::openGL;
    QTest::newRow("a scene graph backend named")
        << QStringList{"QT_QUICK_BACKEND=software"} << QStringList{"renderD128"}
        << WindowRenderer::namedByEnvironment;
    QTest::newRow("a graphics interface named")
        << QStringList{"QSG_RHI_BACKEND=opengl", "LIBGL_ALWAYS_SOFTWARE=1"} << none
        << WindowRenderer::namedByEnvironment;
  }
  void choice() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, devices);
    QFETCH(WindowRenderer, expected);
    const GraphicsFacts facts{[&environment](const char* name) {
                                const QString prefix = QLatin1String(name) + QLatin1Char('=');
                                for (const QString& entry : environment)
                                  if (entry.startsWith(prefix)) return entry.mid(prefix.size()).toUtf8();
                                return QByteArray();
                              },
                              [&devices] { return devices; }};
    QCOMPARE(chooseWindowRenderer(facts), expected);
  }
};

QTEST_GUILESS_MAIN(WindowRendererTest)
#include "WindowRendererTest.moc"
