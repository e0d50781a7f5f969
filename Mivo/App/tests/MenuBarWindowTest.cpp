// The menu bar of the composed window on a real X server: each menu opened many times from its
// title, closed by Escape with the pointer still on the title, by a click on the title and by a
// click elsewhere, opens every time with each row laid out inside the menu and drawn; then
// File ▸ Quit Mivo ends the application. Screenshots go to <build>/screenshots/.
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/MenuRows.hpp"
#include "Shell/AppLifecycle.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Whether the menu's first row has text drawn in the window's frame (pixels unlike its background).
bool firstRowDrawn(QQuickWindow* window, QObject* menu) {
  QQuickItem* row = rowAt(menu, 0);
  if (!row) return false;
  const QImage frame = window->grabWindow();
  const qreal ratio = frame.devicePixelRatio();
  const QRect at = row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).toRect();
  const QColor background = frame.pixelColor(QPointF(at.right() - 2, at.top() + 2).toPoint() * ratio);
  int unlike = 0;
  for (int y = at.top(); y < at.bottom(); ++y)
    for (int x = at.left(); x < at.right(); ++x) {
      const QColor c = frame.pixelColor(QPoint(x, y) * ratio);
      unlike += qAbs(c.lightness() - background.lightness()) > 60;
    }
  return unlike > 20;
}

enum class Close { escape, titleClick, elsewhere };

}  // namespace

class MenuBarWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void everyMenuOpensWithItsRowsThenQuit() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    running.load();
    QQuickWindow* window = running.window;
    QQuickItem* bar = activeWindowMenuBar(window);
    QVERIFY(bar);
    const QQmlListReference menus(bar, "menus");
    QCOMPARE(menus.count(), 4);
    const Close closings[] = {Close::escape, Close::titleClick, Close::elsewhere};
    for (Close closing : closings) {
      for (int round = 0; round < 4; ++round) {
        for (qsizetype m = 0; m < menus.count(); ++m) {
          QObject* menu = menus.at(m);
          QQuickItem* title = nullptr;
          QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, int(m)));
          QVERIFY(title);
          const QString what = QStringLiteral("%1, try %2, closed by way %3")
                                   .arg(menu->objectName())
                                   .arg(round + 1)
                                   .arg(int(closing));
          QTest::mouseMove(window, centre(title));
          QTest::mouseClick(window, Qt::LeftButton, {}, centre(title));
          QVERIFY2(QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 10000),
                   qPrintable(what + ": the menu did not open"));
          QTRY_VERIFY2(rowsShown(menu).isEmpty(), qPrintable(what + ": " + rowsShown(menu)));
          QVERIFY2(firstRowDrawn(window, menu), qPrintable(what + ": the first row is not drawn"));
          if (round == 0 && closing == Close::escape)
            QVERIFY(
                saveScreenshot(window->grabWindow(), QStringLiteral("menu-%1.png").arg(menu->objectName())));
          switch (closing) {
            case Close::escape:
              QTest::keyClick(window, Qt::Key_Escape);
              break;
            case Close::titleClick:
              QTest::mouseClick(window, Qt::LeftButton, {}, centre(title));
              break;
            case Close::elsewhere:
              QTest::mouseClick(window, Qt::LeftButton, {},
                                QPoint(window->width() - 40, window->height() / 2));
              break;
          }
          QTRY_VERIFY2(!menu->property("visible").toBool(), qPrintable(what + ": the menu did not close"));
        }
      }
    }

    // File ▸ Quit Mivo, clicked.
    QObject* file = menus.at(0);
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre(title));
    QTRY_VERIFY(file->property("opened").toBool());
    QQuickItem* quit = nullptr;
    for (int i = 0; i < file->property("count").toInt() && !quit; ++i)
      if (QQuickItem* row = rowAt(file, i); row && row->objectName() == QLatin1String("quitAction"))
        quit = row;
    QVERIFY(quit);
    QTRY_VERIFY(rowsShown(file).isEmpty());
    QSignalSpy quitting(&running.engine, &QQmlEngine::quit);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre(quit));
    QTRY_COMPARE(quitting.count(), 1);
    running.shell->lifecycle().terminate();
  }
};

QTEST_MAIN(MenuBarWindowTest)
#include "MenuBarWindowTest.moc"
