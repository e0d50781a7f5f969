// The single-instance guard between real processes: a second start exits 0 at once and hands
// its activation over; locks left by crashed, zombie or reused-pid owners, or cut short, are
// taken over at once; a live owner keeps later starts refused.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Shell/SingleInstanceGuard.hpp"

using mivo::SingleInstanceGuard;

class ShellSingleInstanceTest : public QObject {
  Q_OBJECT

  QString probe() const {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ShellInstanceProbe");
  }

  // Starts a probe holding the lock for `holdMs` and waits until it is the primary instance;
  // `said` gets the lines it wrote before (its log lines among them, in the order written).
  std::unique_ptr<QProcess> startPrimary(const QString& dir, int holdMs, bool silent = false,
                                         QByteArrayList* said = nullptr) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{dir, QString::number(holdMs)};
    if (silent) args << QStringLiteral("silent");
    process->start(probe(), args);
    if (!process->waitForStarted(15000)) return nullptr;
    // A start that waited for a silent owner says so first.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
      while (process->canReadLine()) {
        const QByteArray line = process->readLine().trimmed();
        if (line == "primary") return process;
        if (said) said->append(line);
      }
      if (process->state() == QProcess::NotRunning) return nullptr;
      process->waitForReadyRead(50);
    }
    return nullptr;
  }

 private Q_SLOTS:
  // What the refused start says follows the categories' rules in its environment.
  void secondInstanceExitsAtOnceAndActivatesTheFirst_data() {
    QTest::addColumn<QString>("rules");  // QT_LOGGING_RULES; none when empty
    QTest::addColumn<QByteArray>("said");
    const QByteArray refused = "[App] Another Mivo instance is already running; skipping Firebase startup.\n";
    QTest::newRow("no rules") << QString() << refused;
    QTest::newRow("another category off") << QStringLiteral("mivo.Notes.info=false") << refused;
    QTest::newRow("the shell's info off") << QStringLiteral("mivo.Shell.info=false") << QByteArray();
    QTest::newRow("the application's categories off") << QStringLiteral("mivo.*=false") << QByteArray();
  }
  void secondInstanceExitsAtOnceAndActivatesTheFirst() {
    QFETCH(QString, rules);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    auto first = startPrimary(dir.path(), 20000);
    QVERIFY(first);
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isEmpty()) environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    second.setProcessEnvironment(environment);
    second.start(probe(), {dir.path(), QStringLiteral("20000")});
    QVERIFY(second.waitForFinished(15000));  // well before the 20 s a second primary would hold
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // Said on the console, standard output, a log line like every other; nothing on standard error.
    QCOMPARE(second.readAllStandardOutput(), said);
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += first->readAllStandardOutput()).contains("activated"), 15000);
    // The refused start left the running instance's pid file alone.
    QCOMPARE(SingleInstanceGuard::readPid(SingleInstanceGuard(dir.path()).pidPath()),
             std::optional<qint32>(static_cast<qint32>(first->processId())));
    first->kill();
    first->waitForFinished();
  }

  void terminationSignalQuitsCleanly() {
    QTemporaryDir dir;
    auto first = startPrimary(dir.path(), 20000);
    QVERIFY(first);
    const SingleInstanceGuard paths(dir.path());
    QVERIFY(QFile::exists(paths.socketPath()));
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    QVERIFY(first->waitForFinished(15000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    QVERIFY(!QFile::exists(paths.lockPath()));
    QVERIFY(!QFile::exists(paths.pidPath()));
    QVERIFY(!QFile::exists(paths.socketPath()));
  }

  void lockOfACrashedInstanceIsRecovered() {
    QTemporaryDir dir;
    auto crashed = startPrimary(dir.path(), 20000);
    QVERIFY(crashed);
    crashed->kill();  // no release: the lock and pid files stay behind
    crashed->waitForFinished();
    SingleInstanceGuard guard(dir.path());
    QVERIFY(QFile::exists(guard.lockPath()));
    QVERIFY(guard.acquire());
    QCOMPARE(SingleInstanceGuard::readPid(guard.pidPath()),
             std::optional<qint32>(static_cast<qint32>(getpid())));
    guard.release();
    QVERIFY(!QFile::exists(guard.lockPath()));
    QVERIFY(!QFile::exists(guard.pidPath()));
  }

  void lockOfAZombieOwnerIsRecovered() {
    QTemporaryDir dir;
    const pid_t child = fork();
    if (child == 0) {
      SingleInstanceGuard guard(dir.path());
      _exit(guard.acquire() ? 0 : 1);  // leaves the lock behind; the parent does not reap yet
    }
    QVERIFY(child > 0);
    SingleInstanceGuard guard(dir.path());
    QTRY_VERIFY(QFile::exists(guard.pidPath()));
    QTRY_VERIFY(!SingleInstanceGuard::isProcessAlive(child));
    QVERIFY(guard.acquire());
    int status = 0;
    waitpid(child, &status, 0);
  }

  void lockWhosePidNowRunsAnotherProgramIsRecovered() {
    QTemporaryDir dir;
    auto crashed = startPrimary(dir.path(), 20000);
    QVERIFY(crashed);
    crashed->kill();
    crashed->waitForFinished();
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(other.waitForStarted());
    SingleInstanceGuard guard(dir.path());
    QFile lock(guard.lockPath());
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = lock.readAll().split('\n');
    lock.close();
    lines[0] = QByteArray::number(other.processId());  // the probe's name stays in the lock
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(lines.join('\n'));
    lock.close();
    QVERIFY(guard.acquire());
    other.kill();
    other.waitForFinished();
  }

  // A lock file no process holds any more is taken over at once and said so, whatever pid it
  // names: never "already running", never a wait for an answer.
  void leftOverLockIsTakenOverAtOnce_data() {
    QTest::addColumn<QString>("left");
    QTest::newRow("owner killed") << "killed";
    QTest::newRow("pid now another live Mivo") << "pid of a live probe";
    QTest::newRow("lock file cut short, no pid file") << "empty";
    QTest::newRow("lock file cut short, pid file of a live program") << "empty, live pid";
  }
  void leftOverLockIsTakenOverAtOnce() {
    QFETCH(QString, left);
    QTemporaryDir dir, elsewhere;
    const SingleInstanceGuard paths(dir.path());
    // A live probe of the same program, primary in another folder.
    auto other = startPrimary(elsewhere.path(), 30000);
    QVERIFY(other);
    const QByteArray otherPid = QByteArray::number(other->processId());
    auto write = [](const QString& path, const QByteArray& text) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(text);
    };
    if (left == QLatin1String("killed")) {
      auto crashed = startPrimary(dir.path(), 20000);
      QVERIFY(crashed);
      crashed->kill();
      crashed->waitForFinished();
    } else if (left == QLatin1String("pid of a live probe")) {
      // The other probe's own lock, copied: its pid, its program's name, this host.
      QFile lock(SingleInstanceGuard(elsewhere.path()).lockPath());
      QVERIFY(lock.open(QIODevice::ReadOnly));
      write(paths.lockPath(), lock.readAll());
      write(paths.pidPath(), otherPid);
    } else {
      write(paths.lockPath(), {});
      if (left.endsWith(QLatin1String("live pid"))) write(paths.pidPath(), otherPid);
    }
    QVERIFY(QFile::exists(paths.lockPath()));

    QByteArrayList said;
    auto next = startPrimary(dir.path(), 20000, false, &said);
    QVERIFY(next);
    const QByteArray lines = said.join('\n');
    QVERIFY2(said.contains("[App] Took over the lock left by a Mivo instance that is no longer running."),
             lines.constData());
    QVERIFY2(!lines.contains("already running") && !lines.contains("does not answer"), lines.constData());
    QCOMPARE(SingleInstanceGuard::readPid(paths.pidPath()),
             std::optional<qint32>(static_cast<qint32>(next->processId())));
    // The other probe's lock is its own still.
    QVERIFY(!SingleInstanceGuard(elsewhere.path()).acquire());
    next->kill();
    other->kill();
    next->waitForFinished();
    other->waitForFinished();
  }

  void liveOwnerKeepsTheStartRefused() {
    QTemporaryDir dir;
    auto first = startPrimary(dir.path(), 20000);
    QVERIFY(first);
    SingleInstanceGuard guard(dir.path());
    QVERIFY(!guard.acquire());
    QVERIFY(!guard.holdsLock());
    first->kill();
    first->waitForFinished();
  }

  // An owner that keeps its lock but answers nothing (killed and still dying, or hung) is not
  // deferred to: the next start waits a while, then runs in its place.
  void silentOwnerIsNotDeferredTo() {
    QTemporaryDir dir;
    auto silent = startPrimary(dir.path(), 60000, true);
    QVERIFY(silent);
    QElapsedTimer waited;
    waited.start();
    auto next = startPrimary(dir.path(), 20000);
    QVERIFY(next);
    QVERIFY(waited.elapsed() >= SingleInstanceGuard::kHandOverPatienceMs - 500);
    QCOMPARE(SingleInstanceGuard::readPid(SingleInstanceGuard(dir.path()).pidPath()),
             std::optional<qint32>(static_cast<qint32>(next->processId())));
    next->kill();
    silent->kill();
    next->waitForFinished();
    silent->waitForFinished();
  }

  // Started again right after a kill -9, a start always becomes the running instance.
  void startRightAfterAKillRuns() {
    QTemporaryDir dir;
    for (int round = 0; round < 10; ++round) {
      auto first = startPrimary(dir.path(), 20000);
      QVERIFY2(first, qPrintable(QStringLiteral("round %1").arg(round)));
      ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
      auto again = startPrimary(dir.path(), 20000);
      QVERIFY2(again,
               qPrintable(QStringLiteral("round %1: the start after the kill did not run").arg(round)));
      first->waitForFinished();
      again->kill();
      again->waitForFinished();
    }
  }

  void runtimeFolderIsOwnerOnly() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("runtime"));
    SingleInstanceGuard guard(folder);
    QVERIFY(guard.acquire());
    QCOMPARE(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
  }

  void readPid_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");  // -1: none
    QTest::newRow("digits") << QByteArray("4242") << 4242;
    QTest::newRow("space and line end") << QByteArray(" 4242\n") << 4242;
    QTest::newRow("plus sign") << QByteArray("+17") << 17;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("letter after digits") << QByteArray("42a") << -1;
    QTest::newRow("out of range") << QByteArray("99999999999") << -1;
    QTest::newRow("sign alone") << QByteArray("+") << -1;
  }
  void readPid() {
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("pid")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const auto pid = SingleInstanceGuard::readPid(file.fileName());
    QCOMPARE(pid.has_value(), expected >= 0);
    if (pid) QCOMPARE(*pid, expected);
  }
};

QTEST_GUILESS_MAIN(ShellSingleInstanceTest)
#include "ShellSingleInstanceTest.moc"
