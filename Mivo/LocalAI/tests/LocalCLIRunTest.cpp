// The stream runner and the agent service over fake agent scripts: lines as they come (CRLF and
// an unterminated last line), standard error and exit status, the caps (a flood, a long line, a
// chatty standard error), the time limit while the tool keeps writing, a tool that ignores
// SIGTERM and leaves a child behind, a stopped consumer, input written without blocking; then
// detection, the choice, the test launch, streamed runs in an owner-only scratch folder, a
// stopped run that ends its tool's whole group, and runs ended with the service.
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <thread>

#include "LocalAI/LocalCLIOutput.hpp"
#include "LocalAI/LocalCLIStreamRunner.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "Platform/UserDefaults.hpp"
#include "QuitCeiling.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using Kind = LocalCLIStreamOutcome::Kind;

namespace {

QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
  QString path = dir.filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write("#!/bin/sh\n" + body);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

struct Run {
  QStringList lines;
  int deliveries = 0;
  std::optional<LocalCLIStreamOutcome> outcome;
  LocalCLIStreamRunner runner;
  explicit Run(LocalCLIStreamRequest request) {
    QObject::connect(&runner, &LocalCLIStreamRunner::lines, [this](const QStringList& l) {
      lines << l;
      ++deliveries;
    });
    QObject::connect(&runner, &LocalCLIStreamRunner::finished,
                     [this](const LocalCLIStreamOutcome& o) { outcome = o; });
    if (request.environment.isEmpty()) request.environment.insert("PATH", "/usr/bin:/bin");
    runner.start(std::move(request));
  }
  bool wait(int ms = 15000) {
    return QTest::qWaitFor([this] { return outcome.has_value(); }, ms);
  }
};

LocalCLIStreamRequest request(const QString& path, std::optional<QByteArray> input = std::nullopt) {
  LocalCLIStreamRequest r;
  r.executable = path;
  r.input = std::move(input);
  r.timeLimit = std::chrono::seconds(20);
  return r;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

// Running, and not a zombie waiting for a parent that does not reap.
bool alive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close > 0 && text.mid(close + 2, 1) != "Z";
}

// Runs `run` to its end and records how it ended: the caller's view of the run.
QCoro::Task<void> recordEnd(LocalCLIService& service, LocalCLIRun run, QString* ended) {
  try {
    co_await service.runStreaming(std::move(run), [](const QString&) {});
    *ended = QStringLiteral("returned");
  } catch (const Cancelled&) {
    *ended = QStringLiteral("cancelled");
  } catch (...) {
    *ended = QStringLiteral("failed");
  }
}

}  // namespace

class LocalCLIRunTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void linesExitAndStandardError() {
    QTemporaryDir dir;
    Run plain(request(script(dir, "plain", "printf 'a\\nb\\r\\nc'\n")));
    QVERIFY(plain.wait());
    QCOMPARE(plain.lines, (QStringList{"a", "b\r", "c"}));
    QCOMPARE(plain.outcome->kind, Kind::exited);

    Run failing(request(script(dir, "fails", "echo one\necho two\necho 'it broke' >&2\nexit 2\n")));
    QVERIFY(failing.wait());
    QCOMPARE(failing.lines, (QStringList{"one", "two"}));
    QCOMPARE(failing.outcome->kind, Kind::nonZeroExit);
    QCOMPARE(failing.outcome->text, QStringLiteral("it broke\n"));

    Run input(request(script(dir, "cat", "cat\n"), QByteArray("from stdin\nsecond")));
    QVERIFY(input.wait());
    QCOMPARE(input.lines, (QStringList{"from stdin", "second"}));

    // Without input the tool reads an empty standard input rather than the application's.
    Run noInput(request(script(dir, "noinput", "cat\necho done\n")));
    QVERIFY(noInput.wait());
    QCOMPARE(noInput.lines, QStringList{"done"});

    Run missing(request(dir.filePath("absent")));
    QVERIFY(missing.wait());
    QCOMPARE(missing.outcome->kind, Kind::launchFailed);
    QVERIFY(missing.outcome->text.contains(QLatin1String("absent")));

    // Invalid UTF-8 lines are dropped, the rest kept.
    Run bytes(request(script(dir, "bytes", "printf 'ok\\n\\377\\376\\nfine\\n'\n")));
    QVERIFY(bytes.wait());
    QCOMPARE(bytes.lines, (QStringList{"ok", "fine"}));
  }

  void capsAndTimeLimit() {
    QTemporaryDir dir;
    LocalCLIStreamRequest flood =
        request(script(dir, "flood", "while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done\n"));
    flood.limits.maximumStdoutBytes = 1 << 20;
    Run flooding(flood);
    QVERIFY(flooding.wait());
    QCOMPARE(flooding.outcome->kind, Kind::outputLimitExceeded);
    QVERIFY(waitUntilGone(flooding.runner.processId()));

    // 300 KiB without a line feed.
    Run longLine(request(script(dir, "long", "head -c 307200 /dev/zero | tr '\\0' x\nsleep 30\n")));
    QVERIFY(longLine.wait());
    QCOMPARE(longLine.outcome->kind, Kind::outputLimitExceeded);

    Run chatty(request(script(dir, "chatty", "head -c 300000 /dev/zero | tr '\\0' e >&2\nsleep 30\n")));
    QVERIFY(chatty.wait());
    QCOMPARE(chatty.outcome->kind, Kind::outputLimitExceeded);

    LocalCLIStreamRequest slow = request(script(dir, "slow", "while :; do echo tick; sleep 0.05; done\n"));
    slow.timeLimit = std::chrono::milliseconds(600);
    Run timing(slow);
    QVERIFY(timing.wait());
    QCOMPARE(timing.outcome->kind, Kind::timeout);
    QVERIFY(!timing.lines.isEmpty());
    const auto error = timing.outcome->error();
    try {
      std::rethrow_exception(error);
    } catch (const LocalCLIError& e) {
      QCOMPARE(e.errorDescription(), QStringLiteral("The CLI did not respond before the timeout."));
    }
  }

  // A flood of lines reaches the main thread gathered, at most once a frame, every line in
  // order, mapped on the reader thread where the request asks.
  void floodsAreDeliveredOncePerFrame() {
    QTemporaryDir dir;
    LocalCLIStreamRequest flood = request(script(dir, "seq", "seq 1 200000\n"));
    flood.limits.maximumStdoutBytes = 4 << 20;
    flood.lineText = [](const QString& line) -> std::optional<QString> {
      if (line.toInt() % 2 == 1) return std::nullopt;
      return QStringLiteral("<%1>").arg(line);
    };
    QElapsedTimer timer;
    timer.start();
    Run run(flood);
    QVERIFY(run.wait());
    QCOMPARE(run.outcome->kind, Kind::exited);
    QCOMPARE(run.lines.size(), 100000);
    QCOMPARE(run.lines.front(), QStringLiteral("<2>"));
    QCOMPARE(run.lines.back(), QStringLiteral("<200000>"));
    QVERIFY2(run.deliveries <= timer.elapsed() / LocalCLIStreamRunner::kDeliverySpacing.count() + 2,
             qPrintable(QStringLiteral("%1 deliveries in %2 ms").arg(run.deliveries).arg(timer.elapsed())));
  }

  // A flood far beyond the cap while the main thread takes nothing: the runner's buffers hold
  // no more than their bound (what the main thread has not taken, one read past it and the
  // unfinished line), and once the main thread takes what was read the run ends at the cap,
  // every byte it delivered within it.
  void floodsAreHeldWithinTheBound_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("mapped");
    QTest::newRow("plain lines") << QByteArray("yes 'a short line of a chatty agent' | head -c 52428800\n")
                                 << false;
    QTest::newRow("one-character lines") << QByteArray("yes | head -c 52428800\n") << false;
    QTest::newRow("stream-json lines, mapped")
        << QByteArray(
               "yes "
               "'{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"ab\"}]}}' | "
               "head -c 52428800\n")
        << true;
  }
  void floodsAreHeldWithinTheBound() {
    QFETCH(QByteArray, body);
    QFETCH(bool, mapped);
    QTemporaryDir dir;
    LocalCLIStreamRequest flood = request(script(dir, "flood", body));
    flood.limits.maximumStdoutBytes = 16 << 20;
    // 16 MiB of one-character lines takes long in a sanitizer build.
    flood.timeLimit = std::chrono::seconds(120);
    if (mapped) flood.lineText = &localcli::agentLineText;
    Run run(flood);
    // The main thread is busy: the reader fills what it may hold and, with nothing taken, stops.
    QElapsedTimer busy;
    busy.start();
    while (run.runner.peakHeldBytes() < LocalCLIStreamRunner::kMaximumQueuedBytes && busy.elapsed() < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QVERIFY(run.wait(150000));
    QCOMPARE(run.outcome->kind, Kind::outputLimitExceeded);
    // One read of 64 KiB of one-character lines costs its lines' strings, and a delivery taken on a
    // loaded machine lets the reader go on before the taken lines are counted out: within a few
    // times the queue's bound (an unbounded reader holds tens of megabytes here).
    const qint64 bound = 3 * LocalCLIStreamRunner::kMaximumQueuedBytes + flood.limits.maximumLineBytes;
    QVERIFY2(run.runner.peakHeldBytes() <= bound,
             qPrintable(QStringLiteral("held %1 bytes").arg(run.runner.peakHeldBytes())));
    qint64 delivered = 0;
    for (const QString& line : run.lines) delivered += line.toUtf8().size() + (mapped ? 0 : 1);
    QVERIFY2(delivered > 0 && delivered <= flood.limits.maximumStdoutBytes,
             qPrintable(QString::number(delivered)));
    QVERIFY(waitUntilGone(run.runner.processId()));
  }

  // At quit a tool that ignores SIGTERM and floods is gone within the time a quit may take.
  void stopAndWaitEndsAStubbornFloodQuickly() {
    QTemporaryDir dir;
    LocalCLIStreamRequest r =
        request(script(dir, "deafflood", "trap '' TERM\nwhile :; do echo flood; done\n"));
    r.limits.maximumStdoutBytes = qint64{1} << 40;
    Run run(r);
    QTRY_VERIFY(!run.lines.isEmpty());
    const qint64 pid = run.runner.processId();
    QElapsedTimer timer;
    timer.start();
    run.runner.stopAndWait();
    QVERIFY2(timer.elapsed() < kQuitCeilingMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(waitUntilGone(pid));
  }

  void stubbornToolsAndTheirChildrenAreKilled() {
    QTemporaryDir dir;
    const QString childPid = dir.filePath("child.pid");
    LocalCLIStreamRequest stubborn =
        request(script(dir, "stubborn",
                       "trap '' TERM\n(trap '' TERM; sleep 60) &\necho $! > " + childPid.toUtf8() +
                           "\necho started\nwhile :; do sleep 1; done\n"));
    stubborn.timeLimit = std::chrono::milliseconds(500);
    stubborn.killGrace = std::chrono::milliseconds(400);
    QElapsedTimer timer;
    timer.start();
    Run run(stubborn);
    QVERIFY(run.wait());
    QCOMPARE(run.outcome->kind, Kind::timeout);
    QVERIFY(timer.elapsed() >= 800);
    QVERIFY(!alive(run.runner.processId()));
    QFile file(childPid);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    QVERIFY(child > 0);
    QVERIFY(waitUntilGone(child));
  }

  void aStoppedConsumerEndsTheToolSilently() {
    QTemporaryDir dir;
    auto run = std::make_unique<Run>(request(script(dir, "hang", "echo first\nsleep 60\n")));
    QTRY_COMPARE(run->lines, QStringList{"first"});
    const qint64 pid = run->runner.processId();
    run->runner.stop();
    QTest::qWait(300);  // a span in which an outcome would have been told
    QVERIFY(!run->outcome);
    QVERIFY(waitUntilGone(pid));
    run.reset();  // joins the reader
  }

  void inputIsWrittenWithoutBlocking() {
    QTemporaryDir dir;
    // The tool never reads its input: a large input must not hold the application. The tool waits
    // for a gate the test opens only once the run has started, and gives up (saying so) long after.
    const QByteArray gate = dir.filePath("gate").toUtf8();
    const QByteArray gaveUp = dir.filePath("gave-up").toUtf8();
    LocalCLIStreamRequest r = request(script(dir, "deaf",
                                             "echo ready\nn=0\nwhile [ ! -e '" + gate +
                                                 "' ]; do\n  n=$((n + 1))\n  if [ $n -gt 600 ]; then : > '" +
                                                 gaveUp + "'; exit 1; fi\n  sleep 0.05\ndone\n"),
                                      QByteArray(4 << 20, 'i'));
    Run run(r);
    QVERIFY(!QFile::exists(QString::fromUtf8(gaveUp)));  // the start did not wait for the tool
    QVERIFY(!run.outcome);
    QTRY_COMPARE(run.lines, QStringList{"ready"});  // and its output comes while the input waits
    QVERIFY(QFile(QString::fromUtf8(gate)).open(QIODevice::WriteOnly));
    QVERIFY(run.wait());
    QCOMPARE(run.outcome->kind, Kind::exited);
    QCOMPARE(run.lines, QStringList{"ready"});
  }

  void serviceDetectsChoosesAndRuns() {
    QTemporaryDir home;
    const QString h = home.path();
    QDir().mkpath(h + "/bin");
    script(home, "bin/gemini",
           "if [ \"$1\" = --version ]; then echo 'gemini 1.0'; exit 0; fi\n"
           "pwd > " +
               h.toUtf8() + "/cwd\nenv > " + h.toUtf8() + "/env\necho \"$@\" > " + h.toUtf8() +
               "/args\n"
               "read line\n"
               "echo '{\"type\":\"init\",\"session_id\":\"s\"}'\n"
               "echo '{\"type\":\"message\",\"role\":\"user\",\"content\":\"'\"$line\"'\"}'\n"
               "echo '{\"type\":\"message\",\"role\":\"assistant\",\"content\":\"Hel\",\"delta\":true}'\n"
               "echo '{\"type\":\"message\",\"role\":\"assistant\",\"content\":\"lo\",\"delta\":true}'\n"
               "echo plain line\n");
    script(home, "bin/aider", "if [ \"$1\" = --version ]; then exit 0; fi\necho 'warn' >&2\nexit 3\n");
    UserDefaults defaults(h + "/settings.ini");
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kExtraPathEntriesKey), "~/bin");
    SystemLocalCLIService::Options options;
    options.home = h;
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", h}, {"AWS_SECRET_ACCESS_KEY", "s"}};
    SystemLocalCLIService service(defaults, options);
    QCOMPARE(service.statuses().front().message, QStringLiteral("Checking\u2026"));
    QCOMPARE(service.selectedProviderID(), QStringLiteral("codex"));
    QVERIFY(waitUntil([&] { return !service.isRefreshing() && service.status("gemini")->available; }));
    // The chosen tool was missing: the first installed one is chosen and stored.
    QCOMPARE(service.selectedProviderID(), QStringLiteral("gemini"));
    QCOMPARE(defaults.string("localCLI.selectedProviderID"), QStringLiteral("gemini"));
    QCOMPARE(service.statusRows().size(), 8);

    service.testSelectedProvider();
    QVERIFY(waitUntil([&] { return !service.isTesting(); }));
    QCOMPARE(service.testMessage(), QStringLiteral("gemini 1.0"));

    QString answer;
    LocalCLIRun run;
    run.prompt = QStringLiteral("the question");
    await(service.runStreaming(run, [&](const QString& piece) { answer += piece; }));
    QCOMPARE(answer, QStringLiteral("Hello") + QStringLiteral("plain line\n"));
    QFile args(h + "/args");
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll().trimmed(), QByteArray("--output-format stream-json --approval-mode plan"));
    QFile env(h + "/env");
    QVERIFY(env.open(QIODevice::ReadOnly));
    const QByteArray environment = env.readAll();
    QVERIFY(!environment.contains("AWS_SECRET_ACCESS_KEY"));
    QVERIFY(environment.contains("PATH=" + h.toUtf8() + "/bin:/usr/bin:/bin"));
    QFile cwd(h + "/cwd");
    QVERIFY(cwd.open(QIODevice::ReadOnly));
    const QString scratch = QString::fromUtf8(cwd.readAll().trimmed());
    QVERIFY(scratch.contains(QLatin1String("mivo-agent-")));
    QVERIFY(!QFileInfo::exists(scratch));  // removed after the run

    // A tool removed after it was found says what a tool never found says; nothing is started.
    QVERIFY(QFile::rename(h + "/bin/gemini", h + "/gemini-away"));
    try {
      await(service.runStreaming(run, [](const QString&) {}));
      QFAIL("no error");
    } catch (const LocalCLIError& e) {
      QCOMPARE(e.errorCase(), LocalCLIError::Case::unavailable);
      QCOMPARE(e.errorDescription(), QStringLiteral("Gemini CLI is not installed or not executable."));
    }
    QVERIFY(QFile::rename(h + "/gemini-away", h + "/bin/gemini"));

    // A failing tool, and no tool at all.
    QVERIFY(service.setSelectedProviderID("aider"));
    try {
      await(service.runStreaming(run, [](const QString&) {}));
      QFAIL("no error");
    } catch (const LocalCLIError& e) {
      QCOMPARE(e.errorCase(), LocalCLIError::Case::nonZeroExit);
      QCOMPARE(e.errorDescription(), QStringLiteral("warn"));
    }
    QVERIFY(service.setSelectedProviderID("claude"));
    try {
      await(service.runStreaming(run, [](const QString&) {}));
      QFAIL("no error");
    } catch (const LocalCLIError& e) {
      QCOMPARE(e.errorDescription(), QStringLiteral("Claude Code is not installed or not executable."));
    }
  }

  void scratchFolderIsOwnerOnly() {
    QTemporaryDir home;
    const QString h = home.path();
    QDir().mkpath(h + "/bin");
    script(home, "bin/codex", "if [ \"$1\" = --version ]; then exit 0; fi\nstat -c %a . \n");
    UserDefaults defaults(h + "/settings.ini");
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kExtraPathEntriesKey), h + "/bin");
    SystemLocalCLIService::Options options;
    options.home = h;
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    SystemLocalCLIService service(defaults, options);
    QVERIFY(waitUntil([&] { return service.status("codex")->available; }));
    QString answer;
    await(service.runStreaming(LocalCLIRun{QStringLiteral("q"), {}, true, 20},
                               [&](const QString& piece) { answer += piece; }));
    QCOMPARE(answer, QStringLiteral("700\n"));
  }

  void aStoppedRunEndsItsToolAndThrowsCancelled() {
    QTemporaryDir home;
    const QString h = home.path();
    QDir().mkpath(h + "/bin");
    // Without a stop the tool and its child would run for ten minutes.
    script(home, "bin/codex",
           "if [ \"$1\" = --version ]; then exit 0; fi\nsleep 600 &\necho $! > " + h.toUtf8() +
               "/child.pid\necho $$ > " + h.toUtf8() + "/tool.pid\necho working\nwait\n");
    UserDefaults defaults(h + "/settings.ini");
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kExtraPathEntriesKey), h + "/bin");
    SystemLocalCLIService::Options options;
    options.home = h;
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    SystemLocalCLIService service(defaults, options);
    QVERIFY(waitUntil([&] { return service.status("codex")->available; }));
    // Read only after the catch below, which the analyzer does not follow.
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
    const auto pidIn = [&](const char* name) {
      QFile file(h + "/" + name);
      return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    for (const bool stoppedBeforeStart : {true, false}) {
      std::stop_source source;
      if (stoppedBeforeStart) source.request_stop();
      LocalCLIRun run{QStringLiteral("q"), {}, true, 600, source.get_token()};
      QStringList pieces;
      try {
        await(service.runStreaming(run, [&](const QString& piece) {
          pieces << piece;
          source.request_stop();
        }));
        QFAIL("no error");
      } catch (const Cancelled&) {
      }
      if (stoppedBeforeStart) {
        QVERIFY(!QFile::exists(h + "/tool.pid"));  // never launched
        continue;
      }
      QCOMPARE(pieces, QStringList{"working\n"});
      QVERIFY(pidIn("tool.pid") > 0 && !alive(pidIn("tool.pid")));
      QVERIFY(pidIn("child.pid") > 0);
      QVERIFY(waitUntilGone(pidIn("child.pid")));
    }
  }

  // A run whose tool never ends, still going when the application quits (the composition root
  // stops the runs) or when the service goes: the tool's group ends, the caller is resumed with
  // Cancelled there and then, without an event loop, and the run's scratch folder is removed.
  void aRunStillGoingEndsWhenTheServiceStops() {
    QTemporaryDir home;
    const QString h = home.path();
    QDir().mkpath(h + "/bin");
    script(home, "bin/codex",
           "if [ \"$1\" = --version ]; then exit 0; fi\npwd > " + h.toUtf8() +
               "/cwd\nsleep 600 &\necho $! > " + h.toUtf8() + "/child.pid\necho $$ > " + h.toUtf8() +
               "/tool.pid\necho working\nwait\n");
    const auto fileIn = [&](const char* name) {
      QFile file(h + "/" + name);
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed()) : QString();
    };
    for (const bool serviceGoes : {false, true}) {
      QFile::remove(h + "/tool.pid");
      UserDefaults defaults(h + "/settings.ini");
      defaults.setString(QString::fromLatin1(SystemLocalCLIService::kExtraPathEntriesKey), h + "/bin");
      SystemLocalCLIService::Options options;
      options.home = h;
      options.environment = {{"PATH", "/usr/bin:/bin"}};
      QString ended;  // outlives the service, which resumes the run when it goes
      auto service = std::make_unique<SystemLocalCLIService>(defaults, options);
      QVERIFY(waitUntil([&] { return service->status("codex")->available; }));
      auto running = recordEnd(*service, LocalCLIRun{QStringLiteral("q"), {}, true, 600}, &ended);
      QVERIFY(waitUntil([&] { return !fileIn("tool.pid").isEmpty(); }));
      const QString scratch = fileIn("cwd");
      QVERIFY(scratch.contains(QLatin1String("mivo-agent-")) && QFileInfo::exists(scratch));
      if (serviceGoes)
        service.reset();
      else
        service->stopRuns();
      QCOMPARE(ended, QStringLiteral("cancelled"));
      QVERIFY(!QFileInfo::exists(scratch));
      QVERIFY(!alive(fileIn("tool.pid").toLongLong()));
      QVERIFY(waitUntilGone(fileIn("child.pid").toLongLong()));
    }
  }

 private:
  static bool waitUntilGone(qint64 pid) {
    return waitUntil([&] { return !alive(pid); }, 5000);
  }
};

QTEST_GUILESS_MAIN(LocalCLIRunTest)
#include "LocalCLIRunTest.moc"
