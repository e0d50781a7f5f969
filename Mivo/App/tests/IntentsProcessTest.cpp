// The command-line intents against the running application: the Mivo binary of this build runs
// self-hosted (offscreen, in a fresh home, its own server, the Secret Service of the test's private
// session), and `Mivo save-url` and `Mivo search` are called ten times each as a shell does, every
// answer compared byte for byte. Then the instance dies without a word (its lock, pid and socket
// files left behind): the next call starts a new instance, which answers the same search, holds
// the lock alone and quits on SIGTERM, leaving no files of its own.
#include <signal.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "AppProcessHome.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

constexpr int kCalls = 10;

bool alive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

}  // namespace

class IntentsProcessTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (const QString absence = AppProcessHome::secretServiceAbsence(); !absence.isEmpty())
      QSKIP(qPrintable(absence));
  }

  void callsAgainstTheRunningInstanceAndAfterItDied() {
    AppProcessHome home;
    QProcess app;
    app.setProcessEnvironment(home.environment);
    app.setStandardOutputFile(home.dir.filePath(QStringLiteral("app.log")));
    app.setStandardErrorFile(home.dir.filePath(QStringLiteral("app.log")), QIODevice::Append);
    app.start(QStringLiteral(MIVO_APP_PATH), {});
    QVERIFY(app.waitForStarted());
    const auto log = [&home] { return home.log().right(4000); };
    QVERIFY2(home.serverAnswers(), log().constData());
    QTRY_VERIFY_WITH_TIMEOUT(home.instancePid() == app.processId(), 10000);

    // Ten saves: each answer is the one line with the new save's id.
    static const QRegularExpression saved(QStringLiteral("^Saved! Bookmark ID: ([0-9A-Za-z-]+)\n$"));
    QSet<QString> ids;
    for (int i = 1; i <= kCalls; ++i) {
      const CallResult r =
          home.call({QStringLiteral("save-url"), QStringLiteral("https://road.invalid/lisbon-%1").arg(i)});
      const QRegularExpressionMatch match = saved.match(QString::fromUtf8(r.out));
      QVERIFY2(r.exitCode == 0 && match.hasMatch() && r.err.isEmpty(), (r.out + r.err + log()).constData());
      ids.insert(match.captured(1));
    }
    QCOMPARE(ids.size(), kCalls);

    // Ten searches: the same answer every time, clean to its first byte.
    const CallResult first = home.call({QStringLiteral("search"), QStringLiteral("lisbon")});
    QVERIFY2(first.exitCode == 0 && first.err.isEmpty(), (first.out + first.err + log()).constData());
    QVERIFY2(first.out.startsWith("Found 10 bookmarks:\n"), first.out.toHex(' ').constData());
    QCOMPARE(first.out.count("\n\u2022 "), 5);
    QVERIFY(!first.out.contains('\0'));
    for (int i = 2; i <= kCalls; ++i) {
      const CallResult r = home.call({QStringLiteral("search"), QStringLiteral("lisbon")});
      QCOMPARE(r.exitCode, 0);
      QCOMPARE(r.out, first.out);
      QCOMPARE(r.err, QByteArray());
    }
    QVERIFY2(app.state() == QProcess::Running, log().constData());

    // The instance dies as a crash ends it: its lock, pid and socket files stay behind.
    const qint64 crashed = app.processId();
    ::kill(static_cast<pid_t>(crashed), SIGKILL);
    QVERIFY(app.waitForFinished(10000));
    QVERIFY(QFile::exists(home.socketPath()));
    // The next call starts a new instance that reads the keychain and the library, and answers.
    const CallResult again = home.call({QStringLiteral("search"), QStringLiteral("lisbon")});
    QVERIFY2(again.exitCode == 0 && again.err.isEmpty(), (again.out + again.err).constData());
    QCOMPARE(again.out, first.out);
    const auto restarted = home.instancePid();
    QVERIFY(restarted && *restarted != crashed && alive(*restarted));
    // It is the one instance: a plain start hands over to it and leaves.
    const CallResult plain = home.call({});
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(home.instancePid(), restarted);
    // SIGTERM quits it as the menu's Quit does: no lock of its own is left.
    ::kill(static_cast<pid_t>(*restarted), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(*restarted), 15000);
    QVERIFY(!home.instancePid());
  }
};

QTEST_GUILESS_MAIN(IntentsProcessTest)
#include "IntentsProcessTest.moc"
