// The main window as the application loads it: titled "Mivo", 1280 by 800, shown.
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

class MainWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void loadsTheEmptyMainWindow() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Mivo/Main.qml")));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("Mivo"));
    QCOMPARE(window->size(), QSize(1280, 800));
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
