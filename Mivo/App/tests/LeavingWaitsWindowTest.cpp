// A sheet waiting on a frozen server (stopped, not ended: the request reaches it and nothing
// answers) in the composed window: each way of leaving the New Collection sheet (Escape, Cancel,
// ×) takes it away at once, the window's shortcuts do not open anything under it meanwhile, and
// once the server answers the collection is made once and the window says so.
#include <QQuickStyle>
#include <QTest>

#include "Collections/CollectionsOverviewModel.hpp"
#include "ComposedApp.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowSheets.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

void pressWithCtrl(QWindow* window, Qt::Key key) {
  QTest::simulateEvent(window, true, key, Qt::ControlModifier, QString(), false);
  QTest::simulateEvent(window, false, key, Qt::ControlModifier, QString(), false);
}

// The objects of `answer`, at any depth, whose "name" reads `name`.
int namedObjects(const QVariant& answer, const QString& name) {
  int count = 0;
  if (answer.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = answer.toMap();
    if (map.value(QStringLiteral("name")).toString() == name) ++count;
    for (const QVariant& member : map) count += namedObjects(member, name);
  } else if (answer.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : answer.toList()) count += namedObjects(item, name);
  }
  return count;
}

int collectionsNamed(V2DynamicAPI& dynamic, const QString& name) {
  const V2QueryItems query{{QStringLiteral("limit"), QStringLiteral("500")}};
  return namedObjects(await(dynamic.get(QStringLiteral("custom-collections"), query)), name);
}

}  // namespace

class LeavingWaitsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void aWaitingSheetIsLeftAtOnceAndTellsItsOutcome() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    AppComposition& app = *running.composition;
    const qint64 server = app.selfHost().controller().processId();
    V2DynamicAPI& dynamic = running.app->dynamicAPI();
    WindowSheets& sheets = app.window().windowSheets();
    CollectionsOverviewModel* overview = nullptr;
    openCollectionsOverview(running, overview);
    if (!overview) return;

    struct Leave {
      const char* how;
      std::function<void()> leave;
    };
    QQuickWindow* window = running.window;
    const Leave leaves[] = {
        {"Escape", [window] { QTest::keyClick(window, Qt::Key_Escape); }},
        {"Cancel", [window] { click(window, named(window, QStringLiteral("cancelButton"))); }},
        {"close", [window] { click(window, named(window, QStringLiteral("closeButton"))); }},
    };
    for (const Leave& way : leaves) {
      const QString name = QStringLiteral("Left by ") + QLatin1String(way.how);
      QQuickItem* button = nullptr;
      QTRY_VERIFY((button = named(window, QStringLiteral("newButton"))) && button->isVisible());
      QVERIFY(waitForIdleWindow(window));
      click(window, button);
      QQuickItem* field = nullptr;
      QTRY_VERIFY((field = named(window, QStringLiteral("nameField"))) && field->isVisible());
      QVERIFY(waitForIdleWindow(window));
      click(window, field);
      QTRY_VERIFY(field->hasActiveFocus());
      typeText(window, name);
      FrozenServer frozen(server);
      click(window, named(window, QStringLiteral("createButton")));
      QTRY_COMPARE(named(window, QStringLiteral("createButton"))->property("text").toString(),
                   QStringLiteral("Creating\u2026"));
      // The window's shortcuts open nothing under the waiting sheet.
      pressWithCtrl(window, Qt::Key_K);
      QCoreApplication::processEvents();
      QVERIFY2(!sheets.showCommandBar(), way.how);
      way.leave();
      QTRY_VERIFY2_WITH_TIMEOUT(!named(window, QStringLiteral("nameField")), way.how, 15000);
      frozen.thaw();
      const QString made = QStringLiteral("The collection \u201C%1\u201D is made.").arg(name);
      QTRY_COMPARE_WITH_TIMEOUT(app.toasts().message(), made, 60000);
      QCOMPARE(collectionsNamed(dynamic, name), 1);
    }
    // With no sheet in front, Ctrl+K opens the command bar.
    pressWithCtrl(window, Qt::Key_K);
    QTRY_VERIFY(sheets.showCommandBar());
  }
};

QTEST_MAIN(LeavingWaitsWindowTest)
#include "LeavingWaitsWindowTest.moc"
