// The sheets of the composed window on a real X server, each opened on its own road with the
// mouse (a button of its page, a row of a menu): Escape takes it away, and then every menu of
// the menu bar opens from a click on its title with its rows laid out, and closes again.
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/MenuRows.hpp"
#include "MainWindow/MainWindowController.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* titleOf(QQuickItem* bar, int index) {
  QQuickItem* title = nullptr;
  QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, index));
  return title;
}

QQuickItem* rowNamed(QObject* menu, const QString& name) {
  for (int i = 0; i < menu->property("count").toInt(); ++i)
    if (QQuickItem* row = rowAt(menu, i); row && row->objectName() == name) return row;
  return nullptr;
}

// Opens the menu of the bar's title `index` with a click; why it did not open with its rows.
QString openMenu(QQuickWindow* window, QQuickItem* bar, QObject* menu, int index) {
  QQuickItem* title = titleOf(bar, index);
  if (!title) return QStringLiteral("no title");
  QTest::mouseMove(window, centre(title));
  QTest::mouseClick(window, Qt::LeftButton, {}, centre(title));
  if (!QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 10000))
    return QStringLiteral("the menu did not open");
  QString why;
  (void)QTest::qWaitFor([&] { return (why = rowsShown(menu)).isEmpty(); }, 10000);
  return why;
}

}  // namespace

class SheetEscapeWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void escapeClosesEverySheetAndTheMenusWork() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    running.load();
    QQuickWindow* window = running.window;
    QQuickItem* bar = activeWindowMenuBar(window);
    QVERIFY(bar);
    const QQmlListReference menus(bar, "menus");
    QVERIFY(menus.count() > 0);
    QObject* viewMenu = nullptr;
    int viewIndex = -1;
    for (qsizetype m = 0; m < menus.count(); ++m)
      if (menus.at(m)->objectName() == QLatin1String("viewMenu")) viewMenu = menus.at(m), viewIndex = int(m);
    QVERIFY(viewMenu);

    struct Road {
      const char* sheet;
      std::function<void()> open;
    };
    MainWindowController& main = running.composition->window();
    const Road roads[] = {
        {"musicServicesSheet",
         [&] {
           main.selectFromSidebar(QStringLiteral("nowPlaying"));
           QQuickItem* button = nullptr;
           (void)QTest::qWaitFor([&] {
             button = qobject_cast<QQuickItem*>(
                 findObject(window->contentItem(), QStringLiteral("musicServicesButton")));
             return button && button->isVisible() && button->width() > 0;
           });
           QVERIFY(button);
           QTest::mouseClick(window, Qt::LeftButton, {}, centre(button));
         }},
        {"sheetHost",
         [&] {
           QCOMPARE(openMenu(window, bar, viewMenu, viewIndex), QString());
           QQuickItem* row = rowNamed(viewMenu, QStringLiteral("viewCreator"));
           QVERIFY(row);
           QTest::mouseMove(window, centre(row));
           QTest::mouseClick(window, Qt::LeftButton, {}, centre(row));
         }},
    };
    for (const Road& road : roads) {
      const QString what = QString::fromLatin1(road.sheet);
      road.open();
      QObject* sheet = nullptr;
      QTRY_VERIFY2((sheet = findObject(window->contentItem(), what)) && sheet->property("opened").toBool(),
                   qPrintable(what + ": the sheet did not open"));
      QTest::keyClick(window, Qt::Key_Escape);
      QTRY_VERIFY2(!sheet->property("visible").toBool(), qPrintable(what + ": Escape left the sheet open"));
      for (qsizetype m = 0; m < menus.count(); ++m) {
        QObject* menu = menus.at(m);
        const QString why = openMenu(window, bar, menu, int(m));
        QVERIFY2(why.isEmpty(), qPrintable(what + ", then " + menu->objectName() + ": " + why));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY2(!menu->property("visible").toBool(), qPrintable(what + ", then " + menu->objectName()));
      }
    }
  }
};

QTEST_MAIN(SheetEscapeWindowTest)
#include "SheetEscapeWindowTest.moc"
