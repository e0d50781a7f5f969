// The command-line agent block of the AI & CLI section: the order of the agents found and of those
// to install, each agent's model choices, and the block over the real agent service with fake
// agent scripts: choosing resets the model, a custom path that is not executable is reported and
// a working one makes its agent available.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "LocalAI/SystemLocalCLIService.hpp"
#include "Platform/UserDefaults.hpp"
#include "Settings/AgentChoices.hpp"
#include "Settings/AgentSettings.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using agentchoices::AgentRow;

namespace {

// Reduces rows to their ids in list order, so one comparison checks both which agents are there
// and how they are sorted.
QStringList idsOf(const std::vector<AgentRow>& rows) {
  QStringList ids;
  for (const AgentRow& row : rows) ids << row.id;
  return ids;
}

// "id:Name" or "id:Name:available".
std::vector<AgentRow> rowsOf(const QStringList& specs) {
  // QStringList::value() returns an empty string past the end, so "codex:Codex" has no third part
  // and the row counts as not found, while "codex:Codex:available" sets the flag. A colon
  // separates the parts, so it cannot be used inside a name.
  std::vector<AgentRow> rows;
  for (const QString& spec : specs) {
    const QStringList parts = spec.split(QLatin1Char(':'));
    AgentRow row;
    row.id = parts.value(0);
    row.name = parts.value(1);
    row.available = parts.value(2) == QLatin1String("available");
    rows.push_back(row);
  }
  return rows;
}

// QVERIFY returns from the function it stands in, so it needs a void function. A script that
// cannot be written is recorded as a failure, but the calling test runs on.
void writeScript(const QString& path, const QByteArray& body) {
  QVERIFY(!mivo::testing::writeExecutable(path, "#!/bin/sh\n" + body).isEmpty());
}

// qWaitFor keeps the event loop turning while it polls, which lets results that arrive through
// events come in. The 20 seconds are an upper limit: the wait ends as soon as the condition holds
// and gives false when time runs out.
bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

}  // namespace

class AgentSettingsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void agentOrder_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("installable");
    QTest::newRow("nothing found") << QStringList{"codex:Codex", "claude:Claude Code", "aider:Aider"}
                                   << "codex" << QStringList{} << QStringList{"aider", "claude", "codex"};
    // Codex leads because it is the chosen one. The others sort by name, Aider before Claude Code,
    // and the agent not found goes to the second list.
    QTest::newRow("chosen first, the rest by name")
        << QStringList{"codex:Codex:available", "claude:Claude Code:available", "aider:Aider:available",
                       "qwen:Qwen Code"}
        << "codex" << QStringList{"codex", "aider", "claude"} << QStringList{"qwen"};
    // Being chosen does not make an agent available: codex stays among those to install, and the
    // found ones simply sort by name.
    QTest::newRow("chosen agent not found")
        << QStringList{"codex:Codex", "gemini:Gemini CLI:available", "aider:Aider:available"} << "codex"
        << QStringList{"aider", "gemini"} << QStringList{"codex"};
    // Capitals come before small letters in a case-sensitive comparison, so Beta and Zeta precede
    // alpha. The chosen id "x" matches no row and moves nothing to the front.
    QTest::newRow("case-sensitive name order")
        << QStringList{"a:alpha:available", "b:Beta:available", "c:Zeta:available"} << "x"
        << QStringList{"b", "c", "a"} << QStringList{};
    // Needs a stable sort: "one" and "two" share a name and must come out in the order they went
    // in, after Other.
    QTest::newRow("equal names keep their order")
        << QStringList{"one:Same", "two:Same", "three:Other"} << "one" << QStringList{}
        << QStringList{"three", "one", "two"};
  }
  void agentOrder() {
    QFETCH(QStringList, rows);
    QFETCH(QString, selected);
    QFETCH(QStringList, available);
    QFETCH(QStringList, installable);
    // Both functions get the same specs, so a row proves that an agent lands in the right list and
    // is absent from the other.
    QCOMPARE(idsOf(agentchoices::availableAgents(rowsOf(rows), selected)), available);
    QCOMPARE(idsOf(agentchoices::installableAgents(rowsOf(rows))), installable);
  }

  void modelOptions_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("labels");
    // Claude's models have labels of their own, while the other agents below show the model's
    // value as its label. The "default" entry comes first for each tool.
    QTest::newRow("claude") << "claude" << QStringList{"default", "sonnet", "opus", "haiku"}
                            << QStringList{"Default (CLI config)", "Sonnet", "Opus", "Haiku"};
    QTest::newRow("codex") << "codex" << QStringList{"default", "gpt-5-codex", "gpt-5", "o4-mini"}
                           << QStringList{"Default (CLI config)", "gpt-5-codex", "gpt-5", "o4-mini"};
    QTest::newRow("opencode") << "opencode"
                              << QStringList{"default", "anthropic/claude-sonnet-4-5", "openai/gpt-5",
                                             "google/gemini-2.5-pro"}
                              << QStringList{"Default (CLI config)", "anthropic/claude-sonnet-4-5",
                                             "openai/gpt-5", "google/gemini-2.5-pro"};
    QTest::newRow("gemini") << "gemini"
                            << QStringList{"default", "gemini-3-pro-preview", "gemini-2.5-pro",
                                           "gemini-2.5-flash"}
                            << QStringList{"Default (CLI config)", "gemini-3-pro-preview", "gemini-2.5-pro",
                                           "gemini-2.5-flash"};
    QTest::newRow("qwen") << "qwen" << QStringList{"default", "qwen3-coder-plus", "qwen3-coder-flash"}
                          << QStringList{"Default (CLI config)", "qwen3-coder-plus", "qwen3-coder-flash"};
    QTest::newRow("aider: only its own config")
        << "aider" << QStringList{"default"} << QStringList{"Default (CLI config)"};
    // An id that matches no known agent falls back to the single default entry, as "Claude" does
    // with its capital.
    QTest::newRow("ids compare exactly")
        << "Claude" << QStringList{"default"} << QStringList{"Default (CLI config)"};
  }
  void modelOptions() {
    QFETCH(QString, tool);
    QFETCH(QStringList, values);
    QFETCH(QStringList, labels);
    QStringList gotValues;
    QStringList gotLabels;
    // Splits the pairs into two lists, so a wrong stored value and a wrong label fail in separate
    // comparisons.
    for (const auto& [value, label] : agentchoices::cliModelOptions(tool)) {
      gotValues << value;
      gotLabels << label;
    }
    QCOMPARE(gotValues, values);
    QCOMPARE(gotLabels, labels);
  }

  void theBlockOverTheAgentService() {
    QTemporaryDir home;
    const QString h = home.path();
    QDir().mkpath(h + "/bin");
    QDir().mkpath(h + "/elsewhere");
    writeScript(h + "/bin/claude", "echo 'claude 2.1'\n");
    writeScript(h + "/bin/codex", "echo 'codex 0.9'\n");
    writeScript(h + "/elsewhere/my-aider", "echo 'aider 0.80'\n");
    UserDefaults defaults(h + "/settings.ini");
    // Stored before the service is built, so that its first detection already has the folder with
    // the two scripts to look in.
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kExtraPathEntriesKey), h + "/bin");
    SystemLocalCLIService::Options options;
    options.home = h;
    // A PATH without a real folder keeps agents installed there on the machine running the test
    // out of the counts below.
    options.environment = {{"PATH", "/nonexistent"}};
    SystemLocalCLIService service(defaults, options);
    // Locals are destroyed in reverse order, so the settings object goes before the service and
    // the defaults it was given. Keep this order of declaration.
    AgentSettings agents(service, defaults);

    // Before the first detection ends nothing counts as found.
    QCOMPARE(agents.availableAgents().size(), 0);
    // Eight agents are known in total, and the two lists share them out: 0 and 8 here, 2 and 6
    // after detection, 3 and 5 once aider has a working path.
    QCOMPARE(agents.installableCount(), 8);
    // Waits for the count as well as for the end of the refresh, since a moment without a refresh
    // does not prove that the expected detection has run.
    QVERIFY(waitUntil([&] { return !agents.isRefreshing() && agents.availableAgents().size() == 2; }));
    auto firstIds = [&agents] {
      QStringList ids;
      for (const QVariant& row : agents.availableAgents()) ids << row.toMap().value("id").toString();
      return ids;
    };
    // Nothing has been chosen yet, still codex precedes Claude Code, which would sort first by
    // name. Codex is therefore the selection when none is stored.
    QCOMPARE(firstIds(), QStringList({"codex", "claude"}));
    QCOMPARE(agents.availableAgents().front().toMap().value("secondLine").toString(),
             QStringLiteral("codex 0.9"));
    QCOMPARE(agents.installableCount(), 6);
    QCOMPARE(agents.selectedModel(), QStringLiteral("default"));

    // Choosing another agent moves it first and puts the model back to the agent's own.
    agents.chooseModel(2);
    // The index counts from zero in the chosen agent's model list: for codex 0 is "default", 1
    // "gpt-5-codex" and 2 "gpt-5". The model's value is stored, not the index.
    QCOMPARE(defaults.string("localCLI.selectedModel"), QStringLiteral("gpt-5"));
    agents.select(QStringLiteral("claude"));
    QCOMPARE(defaults.string("localCLI.selectedProviderID"), QStringLiteral("claude"));
    // Without the reset "gpt-5" would stay chosen for claude, whose list does not hold it.
    QCOMPARE(agents.selectedModel(), QStringLiteral("default"));
    QCOMPARE(firstIds(), QStringList({"claude", "codex"}));
    QCOMPARE(agents.modelOptions().size(), 4);
    // The same index now means another model, because the list is claude's: default, sonnet, opus.
    agents.chooseModel(2);
    QCOMPARE(agents.selectedModel(), QStringLiteral("opus"));
    agents.select(QStringLiteral("claude"));  // the chosen one again: the model resets all the same
    QCOMPARE(agents.selectedModel(), QStringLiteral("default"));

    // A custom path that is not executable is said so; a working one makes its agent available.
    auto messageOf = [&agents](const QString& id) {
      for (const QVariant& row : agents.allAgents())
        if (row.toMap().value("id") == id) return row.toMap().value("message").toString();
      return QString();
    };
    agents.setCustomPath(QStringLiteral("gemini"), h + "/elsewhere/missing");
    // The blanks before the path and the newline after it are there on purpose: customPath() must
    // give the path back trimmed, as checked below.
    agents.setCustomPath(QStringLiteral("aider"), QStringLiteral("  ") + h + "/elsewhere/my-aider\n");
    // Three means claude, codex and aider. Gemini stays out because its custom path leads to no
    // file.
    QVERIFY(waitUntil([&] { return !agents.isRefreshing() && agents.availableAgents().size() == 3; }));
    QCOMPARE(messageOf(QStringLiteral("gemini")), QStringLiteral("Custom path is not executable."));
    QCOMPARE(agents.customPath(QStringLiteral("aider")), h + "/elsewhere/my-aider");
    // Claude is still the chosen agent and leads; aider and codex follow by name.
    QCOMPARE(firstIds(), QStringList({"claude", "aider", "codex"}));
    QCOMPARE(agents.installableCount(), 5);
    // Forgetting the path hides the agent again at the next detection; new search folders are
    // looked in at once, also while a detection runs.
    agents.setCustomPath(QStringLiteral("aider"), QString());
    // The new folder replaces the old one instead of joining it. It holds just "my-aider", which
    // is not found as an agent without the custom path, so the list becomes empty.
    agents.setExtraPathEntries(h + "/elsewhere");
    QVERIFY(waitUntil([&] { return !agents.isRefreshing() && agents.availableAgents().isEmpty(); }));
    agents.setExtraPathEntries(h + "/bin");
    QVERIFY(waitUntil([&] { return !agents.isRefreshing() && agents.availableAgents().size() == 2; }));

    // The chosen agent's test runs it with its version arguments.
    agents.test();
    // Relies on isTesting() being true once test() has returned. Otherwise the wait would end at
    // once, before the script's output is there.
    QVERIFY(waitUntil([&] { return !agents.isTesting(); }));
    // Claude was chosen last, so its script answers. The newline that echo adds is not part of the
    // message.
    QCOMPARE(agents.testMessage(), QStringLiteral("claude 2.1"));
    agents.rescan();
    QCOMPARE(agents.testMessage(), QString());  // a rescan clears the last test's line at once
    // Lets the detection started by the rescan end before the test goes on.
    QVERIFY(waitUntil([&] { return !agents.isRefreshing(); }));

    // A new page folds the installable list.
    agents.setShowInstallable(true);
    agents.pageShown();
    QVERIFY(!agents.showInstallable());
  }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output must be included after it;
// without that the meta-object code would be missing at link time.
QTEST_MAIN(AgentSettingsTest)
#include "AgentSettingsTest.moc"
