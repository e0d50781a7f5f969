// The launch, activation and termination sequences with fake steps, the command hub, and the
// Vim keymap file.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "Data/ServiceLifetime.hpp"
#include "Shell/AppCommands.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/MivoKeymap.hpp"
#include "Shell/NotificationManager.hpp"
#include "Shell/OnboardingPermissions.hpp"
#include "Shell/SignInBackdrop.hpp"
#include "ShellTestSupport.hpp"

using namespace mivo;

namespace {

// Exercises the application shell's parts one at a time: ordered launch, activation and
// termination steps, commands posted by name, the keymap file, autostart and permission states,
// the sign-in backdrop and error text. Qt Test calls each private slot separately, and each builds
// its own objects, so no result depends on an earlier slot. The sequence tests register lambdas
// that append a step's name to a local list, fire one entry point and compare the list. The file
// tests work in a temporary folder that is removed with its scope. A slot ending in _data fills
// the table that its namesake reads through QFETCH, one run per row.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A failed QVERIFY returns from this helper only; the calling test runs on, already marked as
  // failed.
  QVERIFY(file.open(QIODevice::WriteOnly));
  // The QFile destructor flushes and closes on return, so callers can have the path read straight
  // away.
  file.write(bytes);
}

}  // namespace

class ShellAppTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void launchRunsRegisteredStepsInTheFixedOrder() {
    AppLifecycle lifecycle;
    // Declared after the lifecycle but captured by reference in its steps, so no step may run once
    // this scope starts to unwind.
    QStringList ran;
    // Registered out of order; some steps have no owner in this build.
    for (LaunchStep step :
         {LaunchStep::activationPolicy, LaunchStep::selfHostController, LaunchStep::configureIdentity,
          LaunchStep::notificationPermission, LaunchStep::authStateListener, LaunchStep::statusItem,
          LaunchStep::extensionSaves})
      lifecycle.registerStep(step, [&ran, step] { ran.append(stepName(step)); });
    bool activated = false;
    // The first hook answers whether a window is visible, the second does the activating, and 10
    // is the delay before the question is asked.
    lifecycle.setWindowHooks([] { return false; }, [&] { activated = true; }, 10);
    lifecycle.finishLaunching();
    // Registration order must not show: activationPolicy was registered first and runs last.
    QCOMPARE(ran, (QStringList{"configureIdentity", "authStateListener", "statusItem", "selfHostController",
                               "notificationPermission", "extensionSaves", "activationPolicy"}));
    // No event loop has run since finishLaunching, so this proves the activation is deferred and
    // not made inside the call.
    QVERIFY(!activated);
    QTRY_VERIFY(activated);  // no window visible after the delay
  }

  void launchWithAVisibleWindowDoesNotActivate() {
    AppLifecycle lifecycle;
    bool activated = false;
    lifecycle.setWindowHooks([] { return true; }, [&] { activated = true; }, 10);
    lifecycle.finishLaunching();
    // Something that must not happen cannot be polled for, so a fixed wait of 50 against a delay
    // of 10 leaves room for a wrong activation to show.
    QTest::qWait(50);  // past the activation's delay
    QVERIFY(!activated);
  }

  void activationSkipsSignedInWorkWithoutAUser() {
    AppLifecycle lifecycle;
    QStringList ran;
    // Walks the enum by value, which holds only while the values are contiguous from 0 and
    // providerHealth is the last; a step added after it would not be registered here.
    for (int i = 0; i <= static_cast<int>(ActivationStep::providerHealth); ++i) {
      const auto step = static_cast<ActivationStep>(i);
      lifecycle.registerStep(step, [&ran, step] { ran.append(stepName(step)); });
    }
    bool signedIn = false;
    // Captured by reference, so flipping the local below changes the answer for the next
    // activation without setting a new check.
    lifecycle.setSignedInCheck([&] { return signedIn; });
    lifecycle.becomeActive();
    // The three refreshes and recordAppOpened are left out without a user, while the other four
    // steps keep their relative order.
    QCOMPARE(ran, (QStringList{"drainOutbox", "extensionSaves", "companionHost", "providerHealth"}));
    ran.clear();
    signedIn = true;
    lifecycle.becomeActive();
    QCOMPARE(ran, (QStringList{"drainOutbox", "refreshNotes", "refreshCanvases", "refreshCollections",
                               "recordAppOpened", "extensionSaves", "companionHost", "providerHealth"}));
  }

  void terminationRunsOnceInOrder() {
    AppLifecycle lifecycle;
    QStringList ran;
    for (TerminationStep step :
         {TerminationStep::instanceLock, TerminationStep::selfHostServer, TerminationStep::toolRuns,
          TerminationStep::hotKeyMonitors, TerminationStep::backgroundAI, TerminationStep::dictation})
      lifecycle.registerStep(step, [&ran, step] { ran.append(stepName(step)); });
    lifecycle.terminate();
    // The second call must add nothing: the list below holds six names, not twelve.
    lifecycle.terminate();
    QCOMPARE(ran, (QStringList{"hotKeyMonitors", "dictation", "backgroundAI", "toolRuns", "selfHostServer",
                               "instanceLock"}));
  }

  // What waits for the launch goes on once it ran, before or during the wait; a lifecycle that
  // goes first stops it inside its destruction.
  void aWaitForTheLaunchEndsByTheLaunchOrTheLifecyclesEnd_data() {
    QTest::addColumn<int>("when");  // 0: launched before, 1: launched while waiting, 2: gone while waiting
    QTest::addColumn<QString>("expected");
    QTest::newRow("launched before") << 0 << QStringLiteral("launched");
    QTest::newRow("launched while waiting") << 1 << QStringLiteral("launched");
    QTest::newRow("the lifecycle goes first") << 2 << QStringLiteral("stopped");
  }

  void aWaitForTheLaunchEndsByTheLaunchOrTheLifecyclesEnd() {
    QFETCH(int, when);
    QFETCH(QString, expected);
    auto lifecycle = std::make_unique<AppLifecycle>();
    lifecycle->setWindowHooks([] { return true; }, [] {});
    if (when == 0) lifecycle->finishLaunching();
    QString told;
    // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters are
    // kept in the coroutine's frame, while captures would die with the temporary lambda at the end
    // of this statement, before a suspended wait resumes. The QPointer also turns null by itself
    // if the lifecycle goes.
    auto waiting = [](QPointer<AppLifecycle> launch, QString& into) -> QCoro::Task<void> {
      try {
        co_await untilLaunched(std::move(launch));
        into = QStringLiteral("launched");
      } catch (const ServiceClosed&) {
        into = QStringLiteral("stopped");
      }
    }(lifecycle.get(), told);
    if (when == 1) lifecycle->finishLaunching();
    if (when == 2) {
      // Still empty means the coroutine is suspended, so the result checked after the reset can
      // only come from the destruction.
      QVERIFY(told.isEmpty());
      lifecycle.reset();
      QCOMPARE(told, expected);  // inside the destruction
    }
    // Polling runs the event loop, so a resumption that is queued and not direct still passes in
    // the two launched cases.
    QTRY_VERIFY(waiting.isReady());
    QCOMPARE(told, expected);
  }

  void commandsReachTheirSignals() {
    AppCommands commands;
    // Pins the number of commands; adding or removing one means changing this figure too.
    QCOMPARE(AppCommands::names().size(), 13);
    QSignalSpy note(&commands, &AppCommands::openNote);
    QSignalSpy all(&commands, &AppCommands::openAllSaves);
    QSignalSpy posted(&commands, &AppCommands::posted);
    QVERIFY(commands.post(QStringLiteral("openNote"), QStringLiteral("n-404")));
    QVERIFY(commands.post(QStringLiteral("openAllSaves")));
    // Names match by exact case, and an unknown one is refused with false.
    QVERIFY(!commands.post(QStringLiteral("OpenNote")));
    QCOMPARE(note.size(), 1);
    QCOMPARE(note.first().first().toString(), QStringLiteral("n-404"));
    QCOMPARE(all.size(), 1);
    // Two and not three: the refused name does not reach the general signal either.
    QCOMPARE(posted.size(), 2);
    // Ties the list to the dispatch, since a name listed but not handled would return false here.
    for (const QString& name : AppCommands::names()) QVERIFY(commands.post(name));
  }

  void hotKeyCommandsActivateBeforePosting() {
    AppCommands commands;
    QStringList order;
    commands.setActivator([&] { order.append(QStringLiteral("activate")); });
    QObject watch;  // the watch ends before the locals it writes
    connect(&commands, &AppCommands::toggleAskMivo, &watch,
            [&] { order.append(QStringLiteral("toggleAskMivo")); });
    QVERIFY(commands.activateAndPost(QStringLiteral("toggleAskMivo")));
    QCOMPARE(order, (QStringList{"activate", "toggleAskMivo"}));
  }

  void keymapDefaultFileAndRemaps() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Mivo"));
    {
      // The folder does not exist yet; building the keymap has to create it along with the default
      // file read back below.
      MivoKeymap keymap(folder);
      QCOMPARE(keymap.remappedKey(QStringLiteral("j"), VimMode::normal), QStringLiteral("j"));
      QVERIFY(!keymap.lastError());
    }
    QFile file(QDir(folder).filePath(QStringLiteral("keymap.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), MivoKeymap::defaultKeymapText());
    // Together with the comparison above, the size pins the default text, so an edit to it has to
    // be made knowingly.
    QCOMPARE(MivoKeymap::defaultKeymapText().size(), 171);
    file.close();

    // Opening for writing truncates, so the default text is fully replaced. The earlier keymap is
    // gone by now, and a new one has to be built to read this content.
    writeFile(file.fileName(),
              R"({"normal": {"j": "k", "x": "dd", "gg": "G", "": "w"}, "visual": {"v": "V"}})");
    MivoKeymap keymap(folder);
    QCOMPARE(keymap.remappedKey(QStringLiteral("j"), VimMode::normal), QStringLiteral("k"));
    // Not one character to one character: ignored.
    QCOMPARE(keymap.remappedKey(QStringLiteral("x"), VimMode::normal), QStringLiteral("x"));
    QCOMPARE(keymap.remappedKey(QStringLiteral("gg"), VimMode::normal), QStringLiteral("gg"));
    QCOMPARE(keymap.remappedKey(QString(), VimMode::normal), QString());
    // Remaps belong to one mode: j is mapped under normal only, so insert and visual return it
    // unchanged.
    QCOMPARE(keymap.remappedKey(QStringLiteral("j"), VimMode::insert), QStringLiteral("j"));
    QCOMPARE(keymap.remappedKey(QStringLiteral("j"), VimMode::visual), QStringLiteral("j"));
    QCOMPARE(keymap.remappedKey(QStringLiteral("v"), VimMode::visual), QStringLiteral("V"));
  }

  void keymapOfTheWrongShape_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("visualV");
    // A wrong top level is the one case in this table that reports an error, and no remap is taken
    // from it.
    QTest::newRow("array") << QByteArray("[1]") << QStringLiteral("keymap.json must be a JSON object") << "v";
    // A section of the wrong type is skipped without an error and does not cost the valid section
    // beside it.
    QTest::newRow("normal array, visual map")
        << QByteArray(R"({"normal": ["j"], "visual": {"v": "V"}})") << QString() << "V";
    QTest::newRow("number among values") << QByteArray(R"({"visual": {"v": 1}})") << QString() << "v";
  }
  void keymapOfTheWrongShape() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QString, visualV);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("keymap.json")), text);
    MivoKeymap keymap(dir.path());
    // An absent error reads as an empty string, which is how the table's rows spell "no error".
    QCOMPARE(keymap.lastError().value_or(QString()), error);
    QCOMPARE(keymap.remappedKey(QStringLiteral("v"), VimMode::visual), visualV);
    QCOMPARE(keymap.remappedKey(QStringLiteral("j"), VimMode::normal), QStringLiteral("j"));
  }

  void keymapInvalidJSONKeepsTheFile() {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("keymap.json")), "{not json");
    MivoKeymap keymap(dir.path());
    QVERIFY(keymap.lastError().has_value());
    QFile file(dir.filePath(QStringLiteral("keymap.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The default text is written only where no file exists; a file that fails to parse keeps its
    // bytes, so the user's typing mistake does not cost them their keymap.
    QCOMPARE(file.readAll(), QByteArray("{not json"));
  }

  void launchAtLoginWritesAnAutostartEntry() {
    QTemporaryDir dir;
    LinuxPermissionsPlatform platform(dir.filePath(QStringLiteral("autostart")),
                                      QStringLiteral("/opt/mivo dir/Mivo"));
    QVERIFY(!platform.launchAtLoginEnabled());
    QVERIFY(platform.setLaunchAtLogin(true));
    QFile entry(platform.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The path contains a space, so without the quotes the Exec line would be split into a program
    // and an argument.
    QVERIFY(entry.readAll().contains("Exec=\"/opt/mivo dir/Mivo\""));
    QVERIFY(platform.launchAtLoginEnabled());
    QVERIFY(platform.setLaunchAtLogin(false));
    QVERIFY(!platform.launchAtLoginEnabled());
  }

  void aFailedLoginItemChangeReturnsTheSwitch() {
    // The autostart folder's place is taken by a file: registering fails.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("autostart")), "not a folder");
    LinuxPermissionsPlatform platform(dir.filePath(QStringLiteral("autostart")), QStringLiteral("/bin/true"),
                                      [] { return true; });
    testing::FakeNotificationCenter center;
    // The manager's provider aborts the process, so the test also proves that neither refreshing
    // nor the login switch asks for it.
    OnboardingPermissions permissions(platform, center, []() -> NotificationManager& { std::abort(); });
    permissions.refreshStatuses();
    QCOMPARE(permissions.notifications(), static_cast<int>(OnboardingPermissions::NotRequested));
    QCOMPARE(permissions.microphone(), static_cast<int>(OnboardingPermissions::Granted));
    permissions.setLaunchAtLogin(true);
    // The switch shows what was really registered and falls back to off, not to the value just
    // requested.
    QVERIFY(!permissions.launchAtLogin());
  }

  void theMicrophoneRowSaysWhetherAnInputDeviceIsThere() {
    QTemporaryDir dir;
    testing::FakeNotificationCenter center;
    for (const bool present : {true, false}) {
      LinuxPermissionsPlatform platform(dir.filePath(QStringLiteral("autostart")),
                                        QStringLiteral("/bin/true"), [present] { return present; });
      OnboardingPermissions permissions(platform, center, []() -> NotificationManager& { std::abort(); });
      permissions.refreshStatuses();
      QCOMPARE(permissions.microphone(), static_cast<int>(present ? OnboardingPermissions::Granted
                                                                  : OnboardingPermissions::Unavailable));
      // Speech is heard through the microphone: without one it is not available either.
      QCOMPARE(permissions.speech(), permissions.microphone());
    }
  }

  void backdropStarsAreTheSameSkyEveryTime() {
    const auto stars = backdropStars();
    QCOMPARE(stars.size(), 90);
    const auto again = backdropStars();
    for (qsizetype i = 0; i < stars.size(); ++i) {
      // Two separate calls must agree, so the positions cannot come from a generator seeded
      // differently each time.
      QCOMPARE(stars[i].x, again[i].x);
      QVERIFY(stars[i].x >= 0 && stars[i].x < 1);
      // The vertical range stops at 0.8, which keeps the last fifth free of stars.
      QVERIFY(stars[i].y >= 0 && stars[i].y < 0.8);
      QVERIFY(stars[i].diameter >= 0.5 && stars[i].diameter < 1.6);
      QVERIFY(stars[i].opacity >= 0.12 && stars[i].opacity < 0.62);
    }
  }

  void errorRowShaping() {
    // The odd capitals show that the word is found whatever its case.
    QVERIFY(AuthService::shapedErrorMessage(QStringLiteral("The KeyChain said no"))
                .startsWith(QStringLiteral("Google sign-in could not access Keychain.")));
    const QString exact(220, QLatin1Char('a'));
    QCOMPARE(AuthService::shapedErrorMessage(exact), exact);
    // The limit is 220 characters: exactly 220 pass untouched, while 221 are cut to the first 220
    // plus three dots, 223 in all.
    QCOMPARE(AuthService::shapedErrorMessage(exact + QLatin1Char('b')), exact + QStringLiteral("..."));
  }
};

// Creates a QCoreApplication, enough for timers and queued calls, so the tests need no display.
QTEST_GUILESS_MAIN(ShellAppTest)
#include "ShellAppTest.moc"
