// Qt's screen grabs on a real X server (run under xvfb-run with the xcb platform): the screen under
// the pointer whole, and as the front window another process's window alone, never this
// process's own. Started with "--window", the binary is that other process: it shows a green
// window of 300 by 200 and says "shown" once the window is on screen.
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include "Capture/QtScreenGrabber.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

class GreenWindow : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(QPoint(), size()), Qt::green);
    if (!said_) {
      said_ = true;
      QTimer::singleShot(200, [] { std::fputs("shown\n", stdout), std::fflush(stdout); });
    }
  }

 private:
  bool said_ = false;
};

int showWindow(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  GreenWindow window;
  window.setGeometry(50, 60, 300, 200);
  window.show();
  return QGuiApplication::exec();
}

}  // namespace

class X11ScreenCaptureTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

  void wholeScreen() {
    QtScreenGrabber grabber;
    const QImage image = await(grabber.grab(false));
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(image.size(), screen->geometry().size() * screen->devicePixelRatio());
  }

  void frontWindowIsAnotherProcesss() {
    QtScreenGrabber grabber;
    QRasterWindow own;
    own.setGeometry(400, 300, 200, 150);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    try {
      await(grabber.grab(true));
      QFAIL("this process's own window was captured");
    } catch (const ScreenCaptureError& error) {
      QCOMPARE(error.kind(), ScreenCaptureError::Kind::noFrontmostWindow);
    }

    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window")});
    QVERIFY(QTest::qWaitFor([&other] { return other.canReadLine() || other.state() == QProcess::NotRunning; },
                            60000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("shown"));
    const QImage image = await(grabber.grab(true));
    other.kill();
    other.waitForFinished();
    QCOMPARE(image.size(), QSize(300, 200));
    QCOMPARE(image.pixelColor(150, 100), QColor(Qt::green));
  }
};

int main(int argc, char** argv) {
  if (argc > 1 && qstrcmp(argv[1], "--window") == 0) return showWindow(argc, argv);
  QGuiApplication app(argc, argv);
  X11ScreenCaptureTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "X11ScreenCaptureTest.moc"
