// The server supervisor against the real mivo-zuvaduv: start and ready line, secrets only on
// standard input, the restart schedule after crashes and the give-up, stop with SIGTERM then
// SIGKILL, late exit notices, reaping a server left by an earlier run, and the refusals that
// must not turn into restart loops.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostExitReason.hpp"
#include "SelfHostTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using Kind = SelfHostServerController::Status::Kind;

namespace {

bool alive(qint64 pid) {
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  return !stat.open(QIODevice::ReadOnly) || !stat.readAll().contains(") Z ");
}

QByteArray environmentOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitRunning(SelfHostServerController& controller) {
  return waitUntil([&] { return controller.isRunning(); }, 60000);
}

// A process outside our process tree (so nothing of ours reaps it), with its pid.
qint64 startDetached(const QString& program, const QStringList& arguments) {
  qint64 pid = 0;
  QProcess::startDetached(program, arguments, QString(), &pid);
  return pid;
}

}  // namespace

class SelfHostControllerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void startsReadsReadyAndKeepsSecretsOffTheEnvironment() {
    SelfHostFixture fixture;
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QCOMPARE(controller.status().kind, Kind::starting);
    QVERIFY(waitRunning(controller));

    const auto& defaults = *fixture.env.defaults;
    const QUrl base(defaults.string(QString::fromLatin1(kSelfHostedBaseURLKey)).value_or(QString()));
    QCOMPARE(base.scheme(), QStringLiteral("https"));
    QCOMPARE(base.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(base.path(), QStringLiteral("/v2"));
    QCOMPARE(base.port(), *controller.runningPort());
    QCOMPARE(controller.status().url.toString() + QStringLiteral("/v2"), base.toString());
    const auto fingerprint = defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey));
    QVERIFY(fingerprint && fingerprint->size() >= 64);
    QCOMPARE(controller.statusText(), QStringLiteral("Running at ") + controller.status().url.toString());
    QVERIFY(controller.pairingPayload().has_value());
    QCOMPARE(controller.pairingPayload()->fingerprint, fingerprint);
    QVERIFY(controller.binaryDescription().startsWith(QStringLiteral("Development override — ")));

    // The pairing token was made and stored, and travelled on standard input only.
    const auto token = fixture.env.secrets->pairingToken();
    QVERIFY(token && token->size() == 64);
    const QByteArray environment = environmentOf(controller.processId());
    QVERIFY(!environment.isEmpty());
    QVERIFY(!environment.contains(token->toUtf8()));
    QVERIFY(!environment.contains("MIVO_PAIRING_TOKEN="));
    QVERIFY(environment.contains("MIVO_PARENT_PID="));
    QVERIFY(environment.contains("MIVO_EMBEDDINGS=off"));
    QCOMPARE(selfhost::readInteger(defaults, QString::fromLatin1(kLastDaemonPidKey)), controller.processId());

    // The server accepts the token it was handed: the computer's own request succeeds.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base.toString() + QStringLiteral("/devices")));
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    QNetworkReply* reply = network.get(request);
    connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QVERIFY(waitUntil([&] { return reply->isFinished(); }));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();

    const qint64 pid = controller.processId();
    controller.stop();
    QCOMPARE(controller.status().kind, Kind::stopped);
    QVERIFY(!controller.pairingPayload());
    QVERIFY(waitUntil([&] { return !alive(pid); }, 5000));
    QTest::qWait(1500);                                 // longer than a restart's back-off: none comes
    QCOMPARE(controller.status().kind, Kind::stopped);  // an intended stop is no crash
  }

  // The server file is asked for its version once, however often starts pass by it, and the
  // description shows what it answered; a file put in its place is asked again.
  void theServerFileIsAskedForItsVersionOnce() {
    SelfHostFixture fixture;
    QTemporaryDir folder;
    const QString probes = folder.filePath(QStringLiteral("probes"));
    const QString wrapper = folder.filePath(QStringLiteral("mivo-zuvaduv"));
    const auto writeWrapper = [&] {
      return writeExecutable(wrapper, "#!/bin/sh\n[ \"$1\" = --version ] && echo probe >>'" +
                                          probes.toUtf8() + "'\nexec '" MIVO_ZUVADUV_PATH "' \"$@\"\n");
    };
    fixture.useExecutable(writeWrapper());
    const auto probeCount = [&] {
      QFile file(probes);
      return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QVERIFY(waitRunning(controller));
    QTRY_VERIFY(controller.binaryDescription().endsWith(QLatin1Char(')')));
    QCOMPARE(probeCount(), 1);

    controller.stop();
    controller.launch();
    QVERIFY(waitRunning(controller));
    QVERIFY(controller.binaryDescription().endsWith(QLatin1Char(')')));
    QCOMPARE(probeCount(), 1);

    controller.stop();
    QFile::remove(wrapper);
    QTest::qWait(10);  // another modification time
    writeWrapper();
    controller.launch();
    QVERIFY(waitRunning(controller));
    QTRY_COMPARE(probeCount(), 2);
    QTRY_VERIFY(controller.binaryDescription().endsWith(QLatin1Char(')')));
    controller.stop();
  }

  void crashesRestartAfterOneTwoFourSecondsThenGiveUp() {
    SelfHostFixture fixture;
    auto& controller = fixture.services->controller();
    controller.launch();
    const int expectedDelays[] = {1000, 2000, 4000};
    for (int crash = 0; crash < 3; ++crash) {
      QVERIFY(waitRunning(controller));
      const qint64 pid = controller.processId();
      QElapsedTimer sinceCrash;
      sinceCrash.start();
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      QVERIFY(waitUntil([&] { return controller.processId() != pid; }));
      QCOMPARE(controller.status().kind, Kind::starting);
      QCOMPARE(controller.rapidRestarts(), crash + 1);
      QCOMPARE(controller.pendingRestartMs(), std::optional<int>(expectedDelays[crash]));
      QVERIFY(waitUntil([&] { return controller.processId() != 0; }, 10000));
      // Never sooner than scheduled (how much later depends on the machine's load).
      QVERIFY2(sinceCrash.elapsed() >= expectedDelays[crash] - 50,
               qPrintable(QString::number(sinceCrash.elapsed())));
    }
    QVERIFY(waitRunning(controller));
    ::kill(static_cast<pid_t>(controller.processId()), SIGKILL);
    QVERIFY(waitUntil([&] { return controller.isFailed(); }));
    QVERIFY(
        controller.statusText().startsWith(QStringLiteral("mivo-zuvaduv keeps exiting (last exit code ")));
    QVERIFY(
        controller.statusText().endsWith(QStringLiteral("). Self-hosting is off until you restart Mivo.")));
    QCOMPARE(controller.pendingRestartMs(), std::nullopt);  // no further restart
    QTest::qWait(1500);                                     // longer than a restart's back-off: none comes
    QCOMPARE(controller.processId(), 0);
  }

  void aLongRunStartsANewSeries() {
    SelfHostServerController::Timing timing;
    timing.quickExitWindowMs = 1500;
    timing.restartBaseMs = 200;
    SelfHostFixture fixture(timing);
    auto& controller = fixture.services->controller();
    controller.launch();
    QVERIFY(waitRunning(controller));
    ::kill(static_cast<pid_t>(controller.processId()), SIGKILL);
    QVERIFY(waitUntil([&] { return controller.rapidRestarts() == 1; }));
    QVERIFY(waitRunning(controller));  // a ready line alone does not reset the count
    QCOMPARE(controller.rapidRestarts(), 1);
    QTest::qWait(1700);  // running past the stable time is what resets the count
    ::kill(static_cast<pid_t>(controller.processId()), SIGKILL);
    QVERIFY(waitUntil([&] { return controller.status().kind == Kind::starting; }));
    QCOMPARE(controller.rapidRestarts(), 1);
  }

  // A library migration keeps the server: a switch away from self-hosting waits until it lets go.
  void aMigrationHoldsTheServer() {
    SelfHostFixture fixture;
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QVERIFY(waitRunning(controller));
    const qint64 pid = controller.processId();
    controller.holdForMigration(true);
    fixture.env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("cloud"));
    controller.applyBackendMode();
    QTest::qWait(300);  // a span in which a stop would have ended the server
    QVERIFY(controller.isRunning());
    QCOMPARE(controller.processId(), pid);
    controller.holdForMigration(false);
    QCOMPARE(controller.status().kind, Kind::stopped);
  }

  void stopSendsSigtermThenSigkill() {
    SelfHostServerController::Timing timing;
    timing.stopGraceMs = 3000;  // well past the span below, also on a loaded machine
    timing.quitGraceMs = 800;
    SelfHostFixture fixture(timing);
    fixture.useExecutable(writeStubbornServer(fixture.data.path()));
    auto& controller = fixture.services->controller();
    controller.launch();
    QVERIFY(waitRunning(controller));
    const qint64 pid = controller.processId();
    controller.stop();
    QTest::qWait(400);    // a span in which SIGTERM would have ended it
    QVERIFY(alive(pid));  // SIGTERM is ignored by this one
    QVERIFY(waitUntil([&] { return !alive(pid); }, 20000));

    // Quitting waits for the grace time, then kills.
    controller.launch();
    QVERIFY(waitRunning(controller));
    const qint64 second = controller.processId();
    QElapsedTimer quitting;
    quitting.start();
    controller.terminateForQuit();
    QVERIFY(quitting.elapsed() >= 700);
    QVERIFY(!alive(second));
    QCOMPARE(controller.status().kind, Kind::stopped);
  }

  // A server that was stopped (SIGSTOP) still gets to handle the quit's SIGTERM: it is continued,
  // not left for the SIGKILL after the grace time.
  void quitLetsAStoppedServerExitCleanly() {
    SelfHostFixture fixture;
    const QString marker = fixture.data.filePath(QStringLiteral("terminated"));
    const QString path = fixture.data.filePath(QStringLiteral("mivo-zuvaduv"));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral(
                     "#!/bin/sh\n"
                     "trap 'echo done > \"%1\"; exit 0' TERM\n"
                     "cat >/dev/null\n"
                     "echo '{\"event\":\"ready\",\"url\":\"https://0.0.0.0:18675\",\"fingerprint\":\"ab\"}'\n"
                     "while :; do sleep 0.05; done\n")
                     .arg(marker)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.useExecutable(path);
    auto& controller = fixture.services->controller();
    controller.launch();
    QVERIFY(waitRunning(controller));
    const qint64 pid = controller.processId();
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    controller.terminateForQuit();
    QVERIFY(!alive(pid));
    QVERIFY(QFile::exists(marker));
    QCOMPARE(controller.status().kind, Kind::stopped);
  }

  void aLateExitNoticeLeavesTheNewServerAlone() {
    SelfHostServerController::Timing timing;
    timing.stopGraceMs = 600;
    SelfHostFixture fixture(timing);
    fixture.useExecutable(writeStubbornServer(fixture.data.path()));
    auto& controller = fixture.services->controller();
    controller.launch();
    QVERIFY(waitRunning(controller));
    const qint64 old = controller.processId();
    controller.stop();
    controller.launch();  // the old process is still alive and exits later
    QVERIFY(waitRunning(controller));
    QVERIFY(controller.processId() != old);
    QVERIFY(waitUntil([&] { return !alive(old); }, 20000));
    QTest::qWait(300);  // the old process's exit is reported meanwhile, and must not count
    QVERIFY(controller.isRunning());
    QCOMPARE(controller.rapidRestarts(), 0);
    QVERIFY(controller.pairingPayload().has_value());
  }

  void reapsAServerLeftByAnEarlierRun() {
    SelfHostFixture fixture;
    QTemporaryDir orphanData;
    const qint64 orphan =
        startDetached(QStringLiteral(MIVO_ZUVADUV_PATH),
                      {QStringLiteral("--data-dir"), orphanData.path(), QStringLiteral("--port"),
                       QStringLiteral("0"), QStringLiteral("--no-embeddings")});
    QVERIFY(orphan > 0);
    // The supervisor reaps a process of its server's name only: wait for the exec.
    QVERIFY(waitUntil([&] {
      QFile comm(QStringLiteral("/proc/%1/comm").arg(orphan));
      return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "mivo-zuvaduv";
    }));
    selfhost::writeInteger(*fixture.env.defaults, QString::fromLatin1(kLastDaemonPidKey), orphan);
    auto& controller = fixture.services->controller();
    controller.launch();
    QVERIFY(!alive(orphan));
    QVERIFY(waitRunning(controller));
    QCOMPARE(selfhost::readInteger(*fixture.env.defaults, QString::fromLatin1(kLastDaemonPidKey)),
             controller.processId());
  }

  void leavesAnotherProgramWithTheStoredPidAlone() {
    SelfHostFixture fixture;
    const qint64 other = startDetached(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(other > 0);
    selfhost::writeInteger(*fixture.env.defaults, QString::fromLatin1(kLastDaemonPidKey), other);
    fixture.useExecutable(fixture.data.filePath(QStringLiteral("missing")));
    fixture.services->controller().launch();
    QVERIFY(alive(other));
    QVERIFY(!fixture.env.defaults->string(QString::fromLatin1(kLastDaemonPidKey)));
    ::kill(static_cast<pid_t>(other), SIGKILL);
    QVERIFY(fixture.services->controller().statusText().startsWith(
        QStringLiteral("mivo-zuvaduv not found — build it with ")));
  }

  void refusalsAreStatesNotRestartLoops_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("message");
    QTest::newRow("encrypted library without its key")
        << "missingKey"
        << "The library on this computer is encrypted, but its key is missing from the keychain. Restore the "
           "key "
           "or a "
           "backup to open it.";
    QTest::newRow("no secure random bytes") << "noRandom"
                                            << "Could not create a pairing token: no secure random bytes.";
    QTest::newRow("keychain refuses the token")
        << "keychainWrite" << QString::fromLatin1(kPairingTokenUnstorable);
    QTest::newRow("cloud mode") << "cloud"
                                << "Not running.";
  }

  void refusalsAreStatesNotRestartLoops() {
    QFETCH(QString, scenario);
    QFETCH(QString, message);
    SelfHostSecretStore::RandomSource random = SelfHostSecretStore::systemRandom();
    if (scenario == QLatin1String("noRandom")) random = [](unsigned char*, std::size_t) { return false; };
    SelfHostFixture fixture({}, random);
    if (scenario == QLatin1String("missingKey")) {
      QDir().mkpath(fixture.data.filePath(QStringLiteral("SelfHost/store")));
      QFile store(fixture.data.filePath(QStringLiteral("SelfHost/store/store.sqlite")));
      QVERIFY(store.open(QIODevice::WriteOnly));
      store.write(QByteArray(4096, '\x5a'));  // not a plain SQLite header
    } else if (scenario == QLatin1String("keychainWrite")) {
      fixture.env.keychain.failAdds(QString::fromLatin1(kPairingTokenAccount), true);
    } else if (scenario == QLatin1String("cloud")) {
      fixture.env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("cloud"));
    }
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QTRY_COMPARE(controller.statusText(), message);
    // Only the keyring's refusal is the window's to tell.
    QCOMPARE(controller.keyringProblem(), scenario == QLatin1String("keychainWrite") ? message : QString());
    QCOMPARE(controller.processId(), 0);
    QCOMPARE(controller.rapidRestarts(), 0);
  }

  // Another program holds the port: the real server names it on its way out, the restarts run
  // (the port may be let go), and the give-up says which port and what to do.
  void aTakenPortIsNamedWithWhatToDo() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    const QByteArray port = QByteArray::number(holder.serverPort());
    SelfHostServerController::Timing timing;
    timing.restartBaseMs = 20;
    SelfHostFixture fixture(timing);
    qputenv("MIVO_PORT", port);
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QVERIFY(waitUntil([&] { return controller.isFailed(); }, 60000));
    qputenv("MIVO_PORT", "0");
    QCOMPARE(controller.rapidRestarts(), 4);
    QVERIFY2(controller.statusText().startsWith(QStringLiteral("Port ") + QString::fromLatin1(port) +
                                                QStringLiteral(" is in use by another program")),
             qPrintable(controller.statusText()));
    QVERIFY(controller.statusText().contains(QStringLiteral("MIVO_PORT")));
    QCOMPARE(controller.pendingRestartMs(), std::nullopt);
  }

  // A server that refuses a setting at start (an older one refused an AI endpoint it could not
  // use) is told at once, with the setting and where to change it, and not restarted.
  void aRefusedSettingIsNamedAtOnceWithoutRestarts() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mivo-zuvaduv"));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\n"
        "cat >/dev/null\n"
        "echo 'hardened: 1 path(s)' >&2\n"
        "echo 'Error: Config(AiEndpointPlainHttpOffLoopback(\"http://192.168.1.9:1234/v1\"))' >&2\n"
        "exit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SelfHostFixture fixture;
    fixture.useExecutable(path);
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QVERIFY(waitUntil([&] { return controller.isFailed(); }));
    QCOMPARE(
        controller.statusText(),
        selfHostExitReason(
            QStringLiteral("Error: Config(AiEndpointPlainHttpOffLoopback(\"http://192.168.1.9:1234/v1\"))"))
            ->message);
    QVERIFY(controller.statusText().contains(QStringLiteral("\u201chttp://192.168.1.9:1234/v1\u201d")));
    QVERIFY(controller.statusText().contains(QStringLiteral("Server URL")));
    QCOMPARE(controller.rapidRestarts(), 1);
    QCOMPARE(controller.pendingRestartMs(), std::nullopt);
    QTest::qWait(1500);  // longer than the first restart's back-off: none comes
    QCOMPARE(controller.processId(), 0);
  }

  void anEncryptedLibraryKeepsItsKeyWhenEncryptionIsTurnedOff() {
    SelfHostFixture fixture;
    auto& settings = fixture.services->settings();
    {
      QSignalSpy settled(&settings, &SelfHostSettingsModel::encryptionSettled);
      settings.confirmEncryption();
      QTRY_COMPARE(settled.size(), 1);
    }
    QVERIFY(settings.encryptLibrary());
    auto& controller = fixture.services->controller();
    controller.launch();
    QVERIFY(waitRunning(controller));
    QVERIFY(fixture.services->launchSettings().libraryIsEncrypted());
    controller.stop();
    QVERIFY(waitUntil(
        [&] {
          return !alive(selfhost::readInteger(*fixture.env.defaults, QString::fromLatin1(kLastDaemonPidKey))
                            .value_or(0));
        },
        5000));

    settings.confirmEncryptionOff();
    QVERIFY(!settings.encryptLibrary());
    QVERIFY(fixture.env.secrets->libraryEncryptionKey());  // the key stays
    controller.launch();
    QVERIFY(waitRunning(controller));  // and the encrypted library still opens
  }

  // What main.cpp calls: `make run` chooses self-hosting through the environment, and the server
  // comes up on the user's data folder (here a temporary one).
  void theLaunchStepStartsTheServerWhenChosen() {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("MIVO_BACKEND_MODE", "self_hosted");
    qputenv("MIVO_PORT", "0");
    DataComposition::Options options;
    options.keychain = std::make_unique<InMemoryKeychain>();
    options.defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.ini")));
    options.dataFolder = home.filePath(QStringLiteral("Mivo"));
    options.defaults->setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral(MIVO_ZUVADUV_PATH));
    selfhost::writeBool(*options.defaults, QString::fromLatin1(kEmbeddingsKey), false);
    DataComposition environment(std::move(options));
    QQmlEngine engine;
    auto services = startSelfHostIfChosen(environment, engine);
    qunsetenv("MIVO_BACKEND_MODE");
    QVERIFY(isSelfHostedBackend(environment.defaults()));
    QCOMPARE(environment.defaults().string(QStringLiteral("backend.modeChosen")), QStringLiteral("true"));
    auto& controller = services->controller();
    QVERIFY(waitRunning(controller));
    QCOMPARE(controller.dataDirectory(), home.filePath(QStringLiteral("Mivo/SelfHost")));
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("Mivo/SelfHost/store/store.sqlite"))));
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("Mivo/SelfHost/backup"))));
    controller.terminateForQuit();
    qunsetenv("XDG_DATA_HOME");
  }
};

QTEST_MAIN(SelfHostControllerTest)
#include "SelfHostControllerTest.moc"
