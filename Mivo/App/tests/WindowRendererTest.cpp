// The renderer chosen for the windows from the environment and the graphics devices, and confirmed by
// the renderer an OpenGL context gets.
#include <QTest>

#include "App/WindowRenderer.hpp"

using namespace mivo;

// Two table-driven tests pin down how a renderer is picked and then confirmed, without opening a
// window or touching a real device. The first feeds chooseWindowRenderer a made-up environment and
// device list; the second feeds confirmWindowRenderer an earlier choice and the name an OpenGL
// context would report. Each _data slot fills the rows that Qt Test hands one at a time to the
// slot of the same name, and the metatype declaration lets those rows carry a WindowRenderer.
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
    // A non-empty device list is not enough: neither of these names is a card or a render node.
    QTest::newRow("only a driver's control node")
        << none << QStringList{"nvidiactl", "by-path"} << WindowRenderer::software;
    QTest::newRow("a render node") << none << QStringList{"renderD128"} << WindowRenderer::openGL;
    QTest::newRow("a card node") << none << QStringList{"card0"} << WindowRenderer::openGL;
    QTest::newRow("the proprietary driver's device")
        << none << QStringList{"nvidiactl", "nvidia0"} << WindowRenderer::openGL;
    QTest::newRow("Mesa told to render in software")
        << QStringList{"LIBGL_ALWAYS_SOFTWARE=true"} << QStringList{"renderD128"} << WindowRenderer::software;
    // The variable's value counts, not its mere presence: with 0 the render node still leads to
    // OpenGL.
    QTest::newRow("Mesa told not to")
        << QStringList{"LIBGL_ALWAYS_SOFTWARE=0"} << QStringList{"renderD128"} << WindowRenderer::openGL;
    QTest::newRow("a scene graph backend named")
        << QStringList{"QT_QUICK_BACKEND=software"} << QStringList{"renderD128"}
        << WindowRenderer::namedByEnvironment;
    // A named interface comes before the device check: an empty device list alone would give
    // software, as in the first row.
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
                                // The '=' in the prefix makes the whole name match, and the first
                                // matching entry wins: "LIBGL_ALWAYS_SOFTWARE=0" gives "0".
                                for (const QString& entry : environment)
                                  if (entry.startsWith(prefix)) return entry.mid(prefix.size()).toUtf8();
                                // An unset variable reads as empty, the same as one set to
                                // nothing.
                                return QByteArray();
                              },
                              [&devices] { return devices; }};
    QCOMPARE(chooseWindowRenderer(facts), expected);
  }

  // A device's OpenGL that is a rasterizer on the processor draws in software all the same.
  void confirmation_data() {
    QTest::addColumn<WindowRenderer>("chosen");
    QTest::addColumn<QByteArray>("rendererName");
    QTest::addColumn<WindowRenderer>("expected");
    const auto gl = WindowRenderer::openGL;
    const auto software = WindowRenderer::software;
    QTest::newRow("llvmpipe") << gl << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << software;
    QTest::newRow("softpipe") << gl << QByteArray("softpipe") << software;
    QTest::newRow("swrast") << gl << QByteArray("Software Rasterizer") << software;
    // The rasterizer's name stands in the middle here, so a test of the start of the string would
    // miss it.
    QTest::newRow("zink over llvmpipe")
        << gl << QByteArray("zink Vulkan 1.3(llvmpipe (LLVM 15.0.7, 256 bits) (MESA_LLVMPIPE))") << software;
    QTest::newRow("no context") << gl << QByteArray() << software;
    QTest::newRow("a device's driver") << gl << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << gl;
    // "LLVM" alone must not count as software, since this hardware driver's name contains it too.
    QTest::newRow("a device's driver built with LLVM")
        << gl << QByteArray("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49, 6.1.0)") << gl;
    QTest::newRow("the proprietary driver") << gl << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << gl;
    // Confirmation can lower OpenGL to software but does not raise software to OpenGL.
    QTest::newRow("software chosen before")
        << software << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << software;
    QTest::newRow("named by the environment")
        << WindowRenderer::namedByEnvironment << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)")
        << WindowRenderer::namedByEnvironment;
  }
  void confirmation() {
    QFETCH(WindowRenderer, chosen);
    QFETCH(QByteArray, rendererName);
    QFETCH(WindowRenderer, expected);
    int asked = 0;
    QCOMPARE(confirmWindowRenderer(chosen,
                                   [&] {
                                     ++asked;
                                     return rendererName;
                                   }),
             expected);
    // Only a choice of OpenGL makes a context to ask: it would load the driver for nothing.
    QCOMPARE(asked, chosen == WindowRenderer::openGL ? 1 : 0);
  }
};

// The guiless main creates no GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(WindowRendererTest)
#include "WindowRendererTest.moc"
