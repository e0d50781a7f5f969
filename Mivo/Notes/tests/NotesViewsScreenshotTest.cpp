// Renders the notes list, the archive and the backlinks panel of a save over the seeded store,
// in light and dark appearance, to PNG files under <build>/screenshots/, and checks that they
// load without QML warnings.
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "NotesViewsFixture.hpp"
#include "SettledFrame.hpp"

using namespace mivo;
using namespace mivo::testing;

class NotesViewsScreenshotTest : public QObject {
  Q_OBJECT
 private:
  NotesViewsFixture fixture;

  void render(const QByteArray& body, const QString& name) {
    QQmlApplicationEngine engine;
    QStringList warnings;
    QObject listening;  // the connection below ends with it, before the value it writes goes
    connect(&engine, &QQmlEngine::warnings, &listening, [&warnings](const QList<QQmlError>& list) {
      for (const QQmlError& e : list) warnings << e.toString();
    });
    fixture.install(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("Seed"), &fixture);
    engine.loadData(
        "import QtQuick\nimport QtQuick.Controls\nimport Mivo.Design\nimport Mivo.Notes\n"
        "ApplicationWindow { width: 1280; height: 800; visible: true; color: Theme.textBackground\n" +
        body + "\n}");
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    QVERIFY(saveSettledScreenshot(window, name));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
  }

 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    fixture.seed();
  }

  void pages() {
    for (bool dark : {false, true}) {
      fixture.theme.setDark(dark);
      const QString suffix = dark ? QStringLiteral("-dark") : QString();
      render("NotesListView { anchors.fill: parent; model: Seed.notes.list }",
             QStringLiteral("notes-list%1.png").arg(suffix));
      render("ArchivedNotesView { anchors.fill: parent; model: Seed.notes.archive }",
             QStringLiteral("notes-archive%1.png").arg(suffix));
      render(
          "BacklinksPanel { x: 24; y: 24; width: 420; model: Seed.notes.backlinks(\"bookmark\", "
          "\"save-soup\") }",
          QStringLiteral("notes-backlinks%1.png").arg(suffix));
    }
  }
};

QTEST_MAIN(NotesViewsScreenshotTest)
#include "NotesViewsScreenshotTest.moc"
