// The composed window against the real mivo-zuvaduv when a start-up setting is wrong: a port held
// by another program is named on Home, in the library's note and on the Server tab with what to
// do; an LM Studio address the server would refuse is refused in its field and never stored; one
// stored by an older version only skips the AI step, and the window names the setting.
// Screenshots go to <build>/screenshots/app-refused-*.png.
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include "MainWindow/LibraryServices.hpp"
#include "App/tests/ComposedApp.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QString kOffMachine = QStringLiteral("http://192.168.1.9:1234/v1");

bool shown(QQuickItem* item) {
  for (QQuickItem* at = item; at; at = at->parentItem())
    if (!at->isVisible()) return false;
  return true;
}

// The texts of every shown text item under `root`.
QStringList textsUnder(QQuickItem* root) {
  QStringList texts;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
      const QString text = item->property("text").toString();
      if (!text.isEmpty()) texts << text;
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return texts;
}

bool anyContains(const QStringList& texts, const QString& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); });
}

QByteArray environmentOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  return file.open(QIODevice::ReadOnly) ? QByteArray(1, '\0') + file.readAll() : QByteArray();
}

// A note made and read back through the running server: the library answers.
void expectTheLibraryWorks(RunningApp& running) {
  NoteService& store = running.composition->notes().store();
  QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 20000);
  const QString id = await(store.create(QStringLiteral("Kept"), QStringLiteral("The library answers")));
  QVERIFY(!id.isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(store.note(id).has_value(), 10000);
}

// The LM Studio companion on, with `address` stored.
void lmStudioAt(UserDefaults& defaults, const QString& address) {
  selfhost::writeBool(defaults, QString::fromLatin1(kCompanionEnabledKey), true);
  defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("lmStudio"));
  defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey), address);
}

}  // namespace

class RefusedSettingsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }
  void cleanup() { qputenv("MIVO_PORT", "0"); }

  void aTakenPortIsNamedWithWhatToDo() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    const QString port = QString::number(holder.serverPort());
    ComposedProfile profile;
    profile.configure = [&port](UserDefaults&) { qputenv("MIVO_PORT", port.toUtf8()); };
    RunningApp running(profile);
    QVERIFY(running.show());
    SelfHostServerController& server = running.composition->selfHost().controller();
    // Three restarts after 1, 2 and 4 s: the port may be let go meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(server.isFailed(), 60000);
    const QString said = server.statusText();
    QVERIFY2(
        said.startsWith(QStringLiteral("Port ") + port + QStringLiteral(" is in use by another program")),
        qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("sport = :") + port));
    QVERIFY(said.contains(QStringLiteral("MIVO_PORT")));

    // Home says it above its empty list.
    running.composition->window().selectFromSidebar(QStringLiteral("home"));
    QQuickItem* note = nullptr;
    QTRY_VERIFY((note = named(running.window, QStringLiteral("homeServerProblem"))) && shown(note));
    QVERIFY(anyContains(textsUnder(note), said));
    shoot(running.window, QStringLiteral("app-refused-port-home.png"));

    // So does the library's note.
    running.composition->window().selectFromSidebar(QStringLiteral("allBookmarks"));
    QQuickItem* libraryNote = nullptr;
    QTRY_VERIFY((libraryNote = named(running.window, QStringLiteral("libraryStatusNote"))) &&
                shown(libraryNote));
    QTRY_VERIFY(libraryNote->property("text").toString().contains(said));

    // And the Server tab.
    running.composition->window().openPairingSettings();
    QQuickItem* settings = nullptr;
    QTRY_VERIFY((settings = findByType(running.window->contentItem(), "SelfHostingSettings")));
    QTRY_VERIFY(anyContains(textsUnder(settings), said));
    shoot(running.window, QStringLiteral("app-refused-port-server-tab.png"));
  }

  // Typed into the LM Studio field, an address off this machine over plain http stays in the
  // field with its refusal and is never stored: the server goes on as it was.
  void aRefusedAddressIsRefusedWhereItIsTyped() {
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) {
      lmStudioAt(defaults, QStringLiteral("http://127.0.0.1:1234/v1"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    SelfHostServerController& server = running.composition->selfHost().controller();
    const qint64 pid = server.processId();
    running.composition->window().openSettings(QStringLiteral("aiCLI"));
    QQuickItem* pane = nullptr;
    QTRY_VERIFY((pane = findByType(running.window->contentItem(), "LocalAISettingsPane")));
    QQuickItem* field = nullptr;
    QTRY_VERIFY((field = qobject_cast<QQuickItem*>(findObject(pane, QStringLiteral("serverURL")))) &&
                shown(field));
    field->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(running.window, Qt::Key_Delete);
    typeText(running.window, kOffMachine);
    QCOMPARE(field->property("text").toString(), kOffMachine);
    LocalAISettingsModel* model = qmlForeignInstance<LocalAISettingsModel>(&running.engine);
    QVERIFY(model);
    const QString refusal = model->baseURLRefusal();
    QVERIFY2(refusal.startsWith(QStringLiteral("Plain http reaches LM Studio only on this computer")),
             qPrintable(refusal));
    QVERIFY(anyContains(textsUnder(pane), refusal));
    QCOMPARE(running.app->defaults().string(QString::fromLatin1(kLMStudioBaseURLKey)),
             QStringLiteral("http://127.0.0.1:1234/v1"));
    shoot(running.window, QStringLiteral("app-refused-lmstudio-field.png"));
    QTest::qWait(3000);  // longer than the settings debounce and the relaunch delay: no restart came
    QVERIFY(server.isRunning());
    QCOMPARE(server.processId(), pid);
    QVERIFY(environmentOf(pid).contains(QByteArrayLiteral("\0MIVO_AI_ENDPOINT=http://127.0.0.1:1234/v1\0")));
    expectTheLibraryWorks(running);
  }

  // An older version stored such an address: the server starts without an AI endpoint, the
  // library works, and the window names the setting and its value.
  void aStoredRefusedAddressSkipsOnlyTheAIStep() {
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) { lmStudioAt(defaults, kOffMachine); };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    SelfHostServerController& server = running.composition->selfHost().controller();
    QVERIFY(!environmentOf(server.processId()).contains(QByteArrayLiteral("\0MIVO_AI_ENDPOINT=")));
    const QString availability = server.aiAvailability();
    QVERIFY2(availability.contains(QStringLiteral("Settings \u25b8 AI & CLI \u25b8 Server URL (\u201c") +
                                   kOffMachine + QStringLiteral("\u201d)")),
             qPrintable(availability));
    expectTheLibraryWorks(running);

    // The Server tab's AI row says it.
    running.composition->window().openPairingSettings();
    QQuickItem* settings = nullptr;
    QTRY_VERIFY((settings = findByType(running.window->contentItem(), "SelfHostingSettings")));
    QTRY_VERIFY(anyContains(textsUnder(settings), availability));
    QVERIFY(!anyContains(textsUnder(settings), QStringLiteral("keeps exiting")));
    shoot(running.window, QStringLiteral("app-refused-lmstudio-stored.png"));
  }
};

QTEST_MAIN(RefusedSettingsWindowTest)
#include "RefusedSettingsWindowTest.moc"
