// The tool runner over real child processes (small shell scripts): output caps on both streams,
// exit statuses and signals, the time limit that kills the whole process group, launch errors,
// the environment, standard input and working folder; and the private temporary folder.
#include <signal.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <thread>

#include "Platform/PrivateTemporaryFolder.hpp"
#include "Platform/ToolProcessRunner.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// QVERIFY leaves by a bare return, which a function with a result cannot use, so a script that
// cannot be written ends the whole test program through qFatal.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
  QString path = mivo::testing::writeExecutable(dir.filePath(name), "#!/bin/sh\n" + body + "\n");
  if (path.isEmpty()) qFatal("cannot write %s", qPrintable(dir.filePath(name)));
  return path;
}

// The text travels as one argument of sh -c, so quoting and expansion in it are that shell's work.
// The 60 s limit is far above what the scripts need; the time limit test passes its own.
ToolRunRequest shell(const QString& script, qsizetype maxStdout = 65536,
                     std::chrono::milliseconds timeout = 60s) {
  // The fields go by position: program, arguments, environment, working folder, time limit and the
  // cap on standard output. The stop is not given here; a test that wants one sets it afterwards.
  return {
      QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, std::nullopt, QString(), timeout, maxStdout};
}

}  // namespace

class ToolRunnerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The first two columns are the input, the rest the expected result. A request caps only
  // standard output; standard error has a cap of its own, 65536 bytes.
  void capsAndExitStatuses_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<qsizetype>("maxStdout");
    QTest::addColumn<qsizetype>("stdoutSize");
    QTest::addColumn<qsizetype>("stderrSize");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("bySignal");
    // Status 0 shows that the surplus is read and dropped: a pipe closed at the cap would end head
    // by SIGPIPE, and one left unread would block it.
    QTest::newRow("1 MiB out, 64 KiB kept") << QStringLiteral("head -c 1048576 /dev/zero") << qsizetype(65536)
                                            << qsizetype(65536) << qsizetype(0) << true << 0 << false;
    QTest::newRow("fits") << QStringLiteral("printf hello") << qsizetype(65536) << qsizetype(5)
                          << qsizetype(0) << false << 0 << false;
    // Truncation means that bytes were lost, not that the cap was reached: one byte against a cap
    // of 0 is enough.
    QTest::newRow("cap 0") << QStringLiteral("printf x") << qsizetype(0) << qsizetype(0) << qsizetype(0)
                           << true << 0 << false;
    QTest::newRow("status 3") << QStringLiteral("exit 3") << qsizetype(100) << qsizetype(0) << qsizetype(0)
                              << false << 3 << false;
    // The cap of 100 does not touch standard error: of 102400 bytes 65536 are kept. The one
    // truncated flag covers both streams, and the script's status 1 still comes through.
    QTest::newRow("100 KiB err") << QStringLiteral("head -c 102400 /dev/zero | tr '\\0' e >&2; exit 1")
                                 << qsizetype(100) << qsizetype(0) << qsizetype(65536) << true << 1 << false;
    // The shell kills itself. The exit code then holds the signal's number, 9, and only
    // exitedBySignal tells this from a script that exits with status 9.
    QTest::newRow("killed by a signal") << QStringLiteral("kill -9 $$") << qsizetype(100) << qsizetype(0)
                                        << qsizetype(0) << false << 9 << true;
  }
  void capsAndExitStatuses() {
    QFETCH(QString, script);
    QFETCH(qsizetype, maxStdout);
    QFETCH(qsizetype, stdoutSize);
    QFETCH(qsizetype, stderrSize);
    QFETCH(bool, truncated);
    QFETCH(int, exitCode);
    QFETCH(bool, bySignal);
    const ToolRunResult result = runTool(shell(script, maxStdout));
    QCOMPARE(result.stdoutBytes.size(), stdoutSize);
    QCOMPARE(result.stderrText.size(), stderrSize);
    QCOMPARE(result.truncated, truncated);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.exitedBySignal, bySignal);
    QVERIFY(!result.timedOut);
  }

  void aCharacterCutAtTheStderrCapBecomesAReplacement() {
    // 65535 ASCII bytes, then a two-byte character that the cap cuts in half.
    const ToolRunResult result = runTool(
        shell(QStringLiteral("head -c 65535 /dev/zero | tr '\\0' a >&2; printf '\\303\\251\\303\\251' >&2")));
    QVERIFY(result.truncated);
    // The script writes 65539 bytes. The cap keeps the 65535 letters and the first byte of the
    // first pair; that lone byte decodes to one replacement character, so the text has 65536
    // characters.
    QCOMPARE(result.stderrText.size(), 65536);
    QCOMPARE(result.stderrText.back(), QChar(0xFFFD));
  }

  // The sleep inherits the ignored SIGTERM from the shell, so a polite signal ends neither of
  // them. While the sleep lives it also keeps the pipes open, and a runner reading to their end
  // would wait up to 300 s.
  void theTimeLimitKillsTheWholeGroup() {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("grandchild"));
    // Ignores SIGTERM and leaves a grandchild holding both pipes.
    const ToolRunResult result = runTool(
        shell(QStringLiteral("trap '' TERM; sleep 300 & echo $! > '%1'; printf started; wait").arg(pidFile),
              100, 500ms));
    QVERIFY(result.timedOut);
    // A run cut off by the limit reports -1 instead of a status or signal number, yet keeps the
    // output that came before the kill.
    QCOMPARE(result.exitCode, -1);
    QCOMPARE(result.stdoutBytes, QByteArray("started"));
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // toInt gives 0 for text that is no number, and kill(0, 0) asks about the caller's own process
    // group, so the value must be checked before the poll.
    const pid_t grandchild = file.readAll().trimmed().toInt();
    QVERIFY(grandchild > 0);
    // Signal 0 only asks whether the process exists. A killed orphan still exists until its new
    // parent has reaped it, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(grandchild, 0) != 0, 20000);
  }

  // A stop ends a run at once, its program and the program's own child with it, and refuses runs
  // asked for afterwards.
  void aStopEndsTheRunAndItsGroup() {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    ToolRunRequest request = shell(QStringLiteral("sleep 600 & echo $! > '%1'; wait").arg(pidFile));
    // The test and the request share this object, so a stop asked for here reaches a run already
    // going on in another thread.
    auto stop = std::make_shared<ToolRunStop>();
    request.stop = stop;
    std::optional<ToolRunResult> result;
    // runTool blocks until the program ends, so it needs a thread of its own. The result may be
    // read only after the join.
    std::thread runner([&] { result = runTool(request); });
    // The shell creates the file empty before echo fills it, so its size is awaited, not its
    // existence. Once it has content, the child is running when the stop comes.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t child = file.readAll().trimmed().toInt();
    QVERIFY(child > 0);
    stop->request();
    runner.join();  // a run that ignored the stop would hold this for 600 s
    QVERIFY(result && result->stopped);
    QCOMPARE(result->exitCode, -1);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(child, 0) != 0, 20000);
    // The stop object stays requested. A run that starts with it throws, while a run interrupted
    // by it returns a result marked as stopped.
    QVERIFY_THROWS_EXCEPTION(ToolRunStopped, runTool(request));
  }

  void aProgramThatCannotStartThrows() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(
        ToolLaunchError, runTool({dir.filePath(QStringLiteral("missing")), {}, std::nullopt, {}, 5s, 100}));
    // A bare name is refused although systems have an sh on their search path: the runner does not
    // look programs up.
    QVERIFY_THROWS_EXCEPTION(ToolLaunchError, runTool({QStringLiteral("sh"), {}, std::nullopt, {}, 5s, 100}));
    // The file exists but is created without execute permission.
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY_THROWS_EXCEPTION(ToolLaunchError, runTool({plain, {}, std::nullopt, {}, 5s, 100}));
  }

  void argumentsEnvironmentInputAndFolderReachTheProgram() {
    QTemporaryDir dir;
    // The script prints each argument followed by a bar, then the sorted environment with commas
    // for line ends, the working folder and all of standard input.
    const QString script = writeScript(
        dir, QStringLiteral("show"),
        "printf '%s|' \"$@\"; printf 'env=%s|' \"$(env | sort | tr '\\n' ,)\"; printf 'pwd=%s|' \"$(pwd)\"; "
        "printf 'in=%s' \"$(cat)\"");
    // Each of these characters means something to a shell. The text must arrive unchanged as one
    // argument, which shows that no shell parses it on the way.
    const QString argument = QStringLiteral("two words; $(rm -rf /) \"quoted\"");
    ToolRunRequest request{script, {argument}, QMap<QString, QString>{}, dir.path(), 10s, 65536};
    ToolRunResult result = runTool(request);
    // The map is empty, so the one variable seen, PWD, is set by the shell itself. Nothing follows
    // "in=" because standard input is at its end at once; otherwise cat would wait until the
    // limit.
    QCOMPARE(QString::fromUtf8(result.stdoutBytes),
             argument + QStringLiteral("|env=PWD=%1,|pwd=%1|in=").arg(dir.path()));
    request.environment = QMap<QString, QString>{{QStringLiteral("ONLY"), QStringLiteral("this")}};
    result = runTool(request);
    QVERIFY(QString::fromUtf8(result.stdoutBytes).contains(QStringLiteral("|env=ONLY=this,PWD=")));
  }

  void temporaryFoldersArePrivateAndRemoved() {
    QString path;
    {
      const PrivateTemporaryFolder folder(QStringLiteral("mivo-test"));
      path = folder.path();
      struct stat info{};
      QCOMPARE(::stat(path.toLocal8Bit().constData(), &info), 0);
      QCOMPARE(info.st_mode & 0777, 0700u);
      // The file makes the folder non-empty, so its removal has to take the contents too.
      QFile file(folder.filePath(QStringLiteral("inside")));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(!QFileInfo::exists(path));
    PrivateTemporaryFolder kept(QStringLiteral("mivo-test"));
    // After release the object no longer removes the folder; whoever took the path has to, as the
    // test does below.
    const QString released = kept.release();
    QVERIFY(QFileInfo(released).isDir());
    QVERIFY(QDir(released).removeRecursively());
  }
};

QTEST_GUILESS_MAIN(ToolRunnerTest)
#include "ToolRunnerTest.moc"
