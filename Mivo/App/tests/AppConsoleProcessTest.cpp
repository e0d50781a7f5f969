// Every line the running application logs, from its start to its quit, comes through its console:
// the Mivo binary of this build starts self-hosted in a fresh home (its own server, the Secret
// Service of the test's private session, every category's debug lines and the server's TLS
// diagnostics on), a second start is refused, and SIGTERM quits it. Every line either writes to
// standard output is one of the console's; standard error carries only the server's own lines,
// copied unchanged.
#include <signal.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "AppProcessHome.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The lines of `output` that are not the console's: a tag in brackets and a space, or a sign-in's
// or the desktop search's outcome symbol, then the text.
QStringList foreignLines(const QByteArray& output) {
  static const QRegularExpression consoleLine(
      QStringLiteral("^(\\[[A-Za-z0-9_.-]+\\] |\u2705 |\u274C |\u26A0\uFE0F )"));
  QStringList foreign;
  for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (!consoleLine.match(line).hasMatch()) foreign << line;
  return foreign;
}

QByteArray contentsOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class AppConsoleProcessTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (const QString absence = AppProcessHome::secretServiceAbsence(); !absence.isEmpty())
      QSKIP(qPrintable(absence));
  }

  void everyLineOfAStartAndQuitIsTheConsoles() {
    AppProcessHome home;
    home.environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mivo.*.debug=true"));
    // The server's TLS diagnostics on its standard error, which the application passes on.
    home.environment.insert(QStringLiteral("MIVO_TLS_DEBUG"), QStringLiteral("1"));
    QProcess app;
    app.setProcessEnvironment(home.environment);
    app.setStandardOutputFile(home.dir.filePath(QStringLiteral("app.log")));
    const QString standardError = home.dir.filePath(QStringLiteral("app.err"));
    app.setStandardErrorFile(standardError);
    app.start(QStringLiteral(MIVO_APP_PATH), {});
    QVERIFY(app.waitForStarted());
    const auto log = [&home] { return home.log().right(4000); };
    QVERIFY2(home.serverAnswers(), log().constData());
    QTRY_VERIFY_WITH_TIMEOUT(home.instancePid() == app.processId(), 10000);
    // The areas' diagnostics of a start: the notes and the saves indexed for the desktop search.
    QTRY_VERIFY2_WITH_TIMEOUT(home.log().contains("\n\u2705 Indexed 0 notes for desktop search\n") &&
                                  home.log().contains("\n\u2705 Indexed 0 bookmarks for desktop search\n"),
                              log().constData(), 30000);

    // A second start says why it leaves, on the console.
    const CallResult second = home.call({});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.err, QByteArray());
    QVERIFY2(second.out.contains("\n[App] Another Mivo instance is already running; skipping "
                                 "Firebase startup.\n") ||
                 second.out.startsWith("[App] Another Mivo instance is already running; skipping "
                                       "Firebase startup.\n"),
             second.out.constData());
    QVERIFY2(foreignLines(second.out).isEmpty(), second.out.constData());

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    QVERIFY2(app.waitForFinished(30000), log().constData());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    const QByteArray written = home.log();
    QVERIFY(written.contains("\n[SelfHost] mivo-zuvaduv ready at "));
    const QStringList foreign = foreignLines(written);
    QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QLatin1Char('\n'))));
    // The server's lines, as it wrote them: none of them passed through the console.
    const QByteArray serverLines = contentsOf(standardError);
    QVERIFY(!serverLines.isEmpty());
    QVERIFY2(!serverLines.contains("[SelfHost] "), serverLines.right(4000).constData());
  }
};

QTEST_GUILESS_MAIN(AppConsoleProcessTest)
#include "AppConsoleProcessTest.moc"
