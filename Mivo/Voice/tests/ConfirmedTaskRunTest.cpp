// The confirmed task run with a scripted "claude" on the search path: what it is started with
// (its narrow tools, the scratch folder, the prompt with the screenshot), its progress and its
// last line as the result, and the runs that end before anything starts (refused tasks, no
// agent, another agent, an agent that says nothing). The screenshot and the scratch folder are
// gone afterwards, and an agent still working when the run's owner goes (the quit) is stopped.
#include <qcoro/qcorotask.h>
#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "LocalAI/SystemLocalCLIService.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "Voice/ConfirmedTaskRun.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Writes an executable shell script. The --version branch exits before the body runs, so a version
// probe leaves none of the files by which the tests recognise a real start. A failing QVERIFY
// returns from this helper only, not from the calling test.
void script(const QString& path, const QByteArray& body) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 1.0; exit 0; fi\n" + body);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing file reads as empty, which lets a test poll for a file that the script has yet to
// write.
QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A temporary home with two scripted agents, the service that finds them and the run under test.
// Member order matters: home must exist before defaults takes a path in it, and destruction goes
// backwards, so run goes before agents, and agents before defaults and the folders.
struct Agent {
  explicit Agent(const QByteArray& output) : defaults(home.filePath("settings.ini")) {
    QDir(home.path()).mkpath("bin");
    // The script records its arguments, working folder and standard input under the temporary
    // HOME, and only then runs the output given by the test.
    script(home.filePath("bin/claude"),
           "echo \"$@\" > \"$HOME/args\"\npwd > \"$HOME/cwd\"\ncat > \"$HOME/prompt\"\n" + output);
    script(home.filePath("bin/codex"), "exit 0\n");
    // The PATH passed below holds only system folders, so the scripts are found through this extra
    // entry.
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kExtraPathEntriesKey), "~/bin");
    SystemLocalCLIService::Options options;
    options.home = home.path();
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}};
    agents = std::make_unique<SystemLocalCLIService>(defaults, options);
    // Availability is found out asynchronously, so the constructor waits up to 10 seconds. The
    // status is tested before it is dereferenced, as there may be none yet.
    QVERIFY(QTest::qWaitFor(
        [&] {
          return !agents->isRefreshing() && agents->status("claude") && agents->status("claude")->available;
        },
        10000));
    agents->setSelectedProviderID("claude");
    run = std::make_unique<ConfirmedTaskRun>(ConfirmedTaskRun::Dependencies{
        *agents,
        [] { return VoiceCommandContext{"Files", std::nullopt, std::nullopt, std::nullopt, std::nullopt}; },
        [this]() -> QCoro::Task<QString> {
          const QString path = shots.filePath("shot.png");
          QFile file(path);
          file.open(QIODevice::WriteOnly);
          file.write("png");
          co_return path;
        },
        30});
  }
  VoiceCommandOutcome perform(const QString& task) {
    return await(run->run(task, [this](const QString& line) { progress << line; }));
  }
  QTemporaryDir home, shots;
  UserDefaults defaults;
  std::unique_ptr<SystemLocalCLIService> agents;
  std::unique_ptr<ConfirmedTaskRun> run;
  QStringList progress;
};

}  // namespace

class ConfirmedTaskRunTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The script prints a short line, a line of 200 characters, a padded sentence and two blank
  // lines, which covers progress, shortening and the choice of the result in one run.
  void runsTheAgentOnItsNarrowTools() {
    const QByteArray longLine(200, 'x');
    Agent agent("echo 'Looking at the screen'\necho '" + longLine +
                "'\necho '  Opened the flight search.  '\necho\necho\n");
    const VoiceCommandOutcome outcome = agent.perform("Find flights in /tmp/trips/lisbon.txt");
    QCOMPARE(outcome.message, QStringLiteral("Done"));
    QVERIFY(!outcome.isError);
    // The result is the last line that is not blank, with its padding trimmed; the two empty lines
    // after it do not count.
    QCOMPARE(outcome.detail, std::optional<QString>("Opened the flight search."));
    QCOMPARE(agent.progress.first(), QStringLiteral("Looking at the screen"));
    // The 200 characters arrive as progress cut to 140.
    QCOMPARE(agent.progress.at(1), QString(140, 'x'));
    const QString shot = agent.shots.filePath("shot.png");
    QVERIFY(!QFile::exists(shot));
    const QByteArray args = read(agent.home.filePath("args"));
    QVERIFY(args.contains("--permission-mode default"));
    // The path already starts with a slash, so the rule expected here begins with two, just like
    // the one spelled out for lisbon.txt.
    QVERIFY(args.contains("Read(/" + shot.toUtf8() + ")"));
    QVERIFY(args.contains("Read(//tmp/trips/lisbon.txt)"));
    QVERIFY(args.contains("Bash(xdg-open https://*)"));
    QVERIFY(!args.contains("Bash(open:*)"));
    // echo joins the arguments with spaces, so a Read tool passed without a path would show up as
    // this word between two spaces.
    QVERIFY(!args.contains(" Read "));
    const QByteArray prompt = read(agent.home.filePath("prompt"));
    QVERIFY(prompt.contains(
        "Request: Find flights in /tmp/trips/lisbon.txt\n\nCurrent context:\nFrontmost app: Files"));
    QVERIFY(prompt.contains("A PNG screenshot of the current screen is at " + shot.toUtf8()));
    // The folder's name comes from what the script recorded while it ran; by now the folder itself
    // must be gone.
    const QString scratch = QString::fromUtf8(read(agent.home.filePath("cwd")).trimmed());
    QVERIFY(scratch.contains("mivo-task-"));
    QVERIFY(!QFileInfo::exists(scratch));
  }

  void endsBeforeStarting() {
    Agent agent("echo 'Done it.'\n");
    QCOMPARE(
        agent.perform("delete my old downloads").message,
        QStringLiteral(
            "Mivo won't delete or move things on your computer. Ask it to find or open something instead."));
    // The args file is the first thing the script writes after the version check, so its absence
    // shows that the agent was never started on the task.
    QVERIFY(!QFile::exists(agent.home.filePath("args")));
    agent.agents->setSelectedProviderID("codex");
    // Waits until codex is known to be available, so the refusal below is about the choice of
    // agent and not about a missing one.
    QVERIFY(QTest::qWaitFor(
        [&] { return agent.agents->status("codex") && agent.agents->status("codex")->available; }, 10000));
    const QString refused = agent.perform("find flights").message;
    QVERIFY(refused.startsWith("Open-ended desktop tasks need Claude Code"));
    QVERIFY(refused.endsWith(agent.agents->selectedProvider().name + "."));
    QVERIFY(!QFile::exists(agent.home.filePath("args")));
  }

  // The owner going while the agent works, as at the quit: the agent's process is stopped and
  // reaped, the run answers inside the destruction, and its screenshot and scratch folder go.
  void anAgentUnderWayEndsWithItsOwner() {
    // exec replaces the shell with sleep under the same process id, so the recorded pid is that of
    // the process that must die. The file is written after the script's other records, so cwd is
    // complete once pid has content.
    Agent agent("echo $$ > \"$HOME/pid\"\nexec sleep 600\n");
    std::optional<VoiceCommandOutcome> outcome;
    // The lambda captures nothing and takes references as parameters. The closure is a temporary
    // that dies after this statement, while the suspended coroutine goes on, so captures would
    // dangle.
    const QCoro::Task<void> running = [](ConfirmedTaskRun& run,
                                         std::optional<VoiceCommandOutcome>& outcome) -> QCoro::Task<void> {
      outcome = co_await run.run(QStringLiteral("find flights"), {});
    }(*agent.run, outcome);
    const QString pidFile = agent.home.filePath("pid");
    QTRY_VERIFY_WITH_TIMEOUT(!read(pidFile).trimmed().isEmpty(), 10000);
    const pid_t pid = read(pidFile).trimmed().toInt();
    const QString scratch = QString::fromUtf8(read(agent.home.filePath("cwd")).trimmed());
    QVERIFY(QFile::exists(agent.shots.filePath("shot.png")));
    QVERIFY(QFileInfo::exists(scratch));
    agent.run.reset();
    // No event loop runs between the reset and this check, so the outcome must have been set
    // during the destruction itself.
    QVERIFY(outcome.has_value());
    QCOMPARE(outcome->message, QStringLiteral("The agent stopped."));
    QVERIFY(outcome->isError);
    // Signal 0 only probes for the process. A dead child that was not yet reaped would still be
    // found, so -1 shows the reaping too.
    QCOMPARE(::kill(pid, 0), -1);
    QVERIFY(!QFile::exists(agent.shots.filePath("shot.png")));
    QVERIFY(!QFileInfo::exists(scratch));
  }

  // The agent ends normally but prints only a blank line. That leaves no result line to report, so
  // the run counts as an error, and the screenshot is still removed.
  void silentAgent() {
    Agent agent("echo\n");
    const VoiceCommandOutcome outcome = agent.perform("find flights");
    QCOMPARE(outcome.message, QStringLiteral("The agent finished without saying what happened."));
    QVERIFY(outcome.isError);
    QVERIFY(!QFile::exists(agent.shots.filePath("shot.png")));
  }
};

QTEST_MAIN(ConfirmedTaskRunTest)
#include "ConfirmedTaskRunTest.moc"
