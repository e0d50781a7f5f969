// The router against a stub LM Studio, a scripted command-line agent, a stub cloud service and
// a scripted on-device model: which engine the settings choose, what each is sent, the one
// corrective request, answers read from prose, and the failures that stop before any engine.
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "Ask/LocalEngines.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "Voice/VoiceCommandRouter.hpp"
#include "Voice/VoiceRouterPrompts.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Takes the place of the real agent service without starting a process: it records each run and
// plays back the scripted lines.
class ScriptedAgents final : public LocalCLIService {
 public:
  explicit ScriptedAgents(UserDefaults& defaults) : LocalCLIService(defaults) {}
  // With installed off there is no status for any id, which is how the router learns that the
  // chosen agent cannot be used.
  std::optional<LocalCLIStatus> status(const QString& id) const override {
    if (!installed) return std::nullopt;
    return LocalCLIStatus{id, true, QStringLiteral("/usr/bin/agent")};
  }
  void refresh() override {}
  QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) override {
    runs.push_back(run);
    // The lines are delivered one by one before the task finishes, each with its newline, so the
    // router has to gather the pieces itself to see the whole reply.
    for (const QString& line : output) piece(line + "\n");
    co_return;
  }
  bool installed = true;
  QStringList output;
  std::vector<LocalCLIRun> runs;
};

// Wires the router to stub engines that log what they are sent. The lambdas read the fields at
// call time, so a test can change the provider, a switch or an answer between two requests.
struct Router {
  Router() : defaults(dir.filePath("d.ini")), agents(defaults) {
    deps.backend = [this] { return backend; };
    deps.backgroundAIEnabled = [this] { return enabled; };
    deps.provider = [this] { return provider; };
    deps.captureContext = [this] {
      ++captures;
      return VoiceCommandContext{};
    };
    deps.cloud = [this](QJsonObject body) -> QCoro::Task<QJsonValue> {
      cloudBodies << body;
      co_return cloudAnswer;
    };
    deps.lmStudio = [this](std::vector<LMStudioChatMessage> messages,
                           QJsonArray tools) -> QCoro::Task<LMStudioToolCall> {
      lmMessages.push_back(messages);
      toolCount = static_cast<int>(tools.size());
      // The first request gets the first answer, the second the second, and later ones repeat the
      // last. The message list has just grown, hence the minus one. The list of answers must not
      // be empty, because last() is evaluated on every call.
      LMStudioToolCall next =
          lmAnswers.value(static_cast<qsizetype>(lmMessages.size()) - 1, lmAnswers.last());
      co_return next;
    };
    deps.agents = &agents;
    deps.onDeviceReady = [this] { return onDeviceReady; };
    deps.onDevice = [this](QString system, QString prompt, int tokens) -> QCoro::Task<QString> {
      // Joins both texts with a marker line, so a single comparison can show what went into the
      // system part and where the prompt begins.
      onDevicePrompts << system + "\n--\n" + prompt;
      onDeviceTokens << tokens;
      co_return onDeviceAnswer;
    };
  }
  // Left out, the context is an empty but present one. Passing nullopt instead makes the router
  // capture a context itself, which the captures counter shows.
  VoiceToolCall route(const QString& transcript,
                      std::optional<VoiceCommandContext> context = VoiceCommandContext{}) {
    VoiceCommandRouter router(deps);
    return await(router.route(transcript, std::move(context)));
  }
  // Returns the error text, or an empty string when routing succeeds, so a comparison with an
  // expected message also fails if no error was thrown.
  QString failure(const QString& transcript) {
    try {
      route(transcript);
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
    return {};
  }

  // Members are initialised in the order of declaration: the settings file lies in dir and agents
  // takes defaults, so these three must keep their order.
  QTemporaryDir dir;
  UserDefaults defaults;
  ScriptedAgents agents;
  VoiceCommandRouter::Dependencies deps;
  VoiceRouterBackend backend = VoiceRouterBackend::local;
  bool enabled = true;
  MivoCompanionProvider provider = MivoCompanionProvider::lmStudio;
  QJsonValue cloudAnswer;
  QList<QJsonObject> cloudBodies;
  QList<LMStudioToolCall> lmAnswers{{"save_note", "{\"text\":\"milk\"}"}};
  std::vector<std::vector<LMStudioChatMessage>> lmMessages;
  int toolCount = 0;
  bool onDeviceReady = true;
  QString onDeviceAnswer;
  QStringList onDevicePrompts;
  QList<int> onDeviceTokens;
  int captures = 0;
};

}  // namespace

class VoiceCommandRouterTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A transcript of nothing but white space is turned away before the context is captured or an
  // engine is asked.
  void blankTranscriptContactsNothing() {
    Router r;
    QCOMPARE(r.failure(" \n\t "), QStringLiteral("I didn't catch that."));
    QVERIFY(r.lmMessages.empty());
    QCOMPARE(r.captures, 0);
  }

  // The names are the tools that the stub answers with in turn, and requests is how many times it
  // must have been asked.
  void lmStudioToolCalls_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("result");  // tool, or the error text
    QTest::addColumn<int>("requests");
    QTest::newRow("first answer") << QStringList{"save_note"} << "{\"text\":\"milk\"}"
                                  << "save_note" << 1;
    // open_app is an action of mac_control and not a tool, so the first answer earns one
    // corrective request and the second is accepted.
    QTest::newRow("corrected") << QStringList{"open_app", "mac_control"} << "{\"action\":\"open_app\"}"
                               << "mac_control" << 2;
    // A second wrong name ends in an error; there is no third request.
    QTest::newRow("twice wrong") << QStringList{"open_app", "open_app"} << "{}"
                                 << "Mivo doesn't have an action called open_app." << 2;
    // Arguments that cannot be parsed do not spoil a valid tool name: the call is kept with no
    // arguments and without a corrective request.
    QTest::newRow("arguments not JSON") << QStringList{"save_link"} << "url=example.com"
                                        << "save_link" << 1;
  }
  void lmStudioToolCalls() {
    QFETCH(QStringList, names);
    QFETCH(QString, arguments);
    QFETCH(QString, result);
    QFETCH(int, requests);
    Router r;
    r.lmAnswers.clear();
    for (const QString& name : names) r.lmAnswers << LMStudioToolCall{name, arguments};
    VoiceCommandContext context;
    context.frontmostApp = "Firefox";
    QString got;
    std::optional<VoiceToolCall> call;
    try {
      // The padding must be gone in the prompt checked below, which ends in "Voice command: open
      // mail".
      call = r.route(QStringLiteral("  open mail "), context);
      got = rawValue(call->tool);
    } catch (const std::exception& error) {
      got = QString::fromUtf8(error.what());
    }
    QCOMPARE(got, result);
    QCOMPARE(static_cast<int>(r.lmMessages.size()), requests);
    // The number of tools offered to the model is fixed here, so adding or removing one means
    // changing this figure.
    QCOMPARE(r.toolCount, 10);
    const auto& first = r.lmMessages.front();
    QCOMPARE(first.size(), std::size_t(2));
    QCOMPARE(first[0].content, voiceprompts::routerSystemPrompt());
    // A missing tab or screenshot is spelled out together with the tool that would fail, so the
    // model is told not to choose it.
    QCOMPARE(first[1].content,
             QStringLiteral(
                 "Current context:\nFrontmost app: Firefox\nNo browser tab is available — save_current_tab "
                 "will fail.\nThere is no screenshot file — save_latest_screenshot will fail.\n\nVoice "
                 "command: open mail"));
    // The corrective request consists of three messages, the last of which quotes the wrong name
    // back to the model.
    if (requests == 2) {
      const auto& second = r.lmMessages[1];
      QCOMPARE(second.size(), std::size_t(3));
      QCOMPARE(second[2].content,
               QStringLiteral("\"open_app\" is not one of the available tools. Choose one of the "
                              "tools you were given, or call unsupported."));
    }
    if (call && names.last() == "save_link") QVERIFY(call->arguments.empty());
  }

  // An agent on the command line gets a single text and answers freely, so the router has to write
  // the tools into the prompt and find the JSON object among the sentences.
  void agentAnswersInProse() {
    Router r;
    r.provider = MivoCompanionProvider::selectedCLI;
    r.agents.output = {"I think the user wants to know something.",
                       "{\"tool\": \"clarify\", \"arguments\": {\"question\": \"Which tab?\"}}",
                       "Hope that helps."};
    const VoiceToolCall call = r.route("save it");
    QCOMPARE(call.tool, VoiceTool::clarify);
    QCOMPARE(call.argument("question"), std::optional<QString>("Which tab?"));
    QCOMPARE(r.agents.runs.size(), std::size_t(1));
    const LocalCLIRun& run = r.agents.runs.front();
    QVERIFY(run.readOnly);
    QCOMPARE(run.timeoutSeconds, 120);
    QVERIFY(run.workingDirectory.isEmpty());  // the agent service makes a fresh scratch folder
    // The prompt runs from the system text through the list of tools to the spoken command at the
    // very end.
    QVERIFY(run.prompt.startsWith(voiceprompts::routerSystemPrompt() + "\n\nAvailable tools:\n"));
    QVERIFY(run.prompt.endsWith("Voice command: save it"));
    // A reply without a JSON object has no tool name to report, so the error shows a placeholder
    // in its place.
    r.agents.output = {"Nothing to do."};
    QCOMPARE(r.failure("save it"), QStringLiteral("Mivo doesn't have an action called (unreadable reply)."));
    // Without a status the error names the selected agent, so the user knows which one is missing.
    r.agents.installed = false;
    QVERIFY(r.failure("save it").contains(r.agents.selectedProvider().name));
  }

  void onDeviceAndProviders() {
    Router r;
    r.provider = MivoCompanionProvider::onDevice;
    // The answer comes wrapped in a Markdown code fence, which must not stop the object inside
    // from being read.
    r.onDeviceAnswer = "```json\n{\"tool\":\"ask_mivo\",\"arguments\":{\"question\":\"pasta?\"}}\n```";
    QCOMPARE(r.route("what pasta did I save").tool, VoiceTool::askMivo);
    QVERIFY(
        r.onDevicePrompts.first().startsWith(voiceprompts::routerSystemPrompt() + "\n--\nAvailable tools:"));
    // One request was made, with a limit of 320 tokens for the reply.
    QCOMPARE(r.onDeviceTokens, QList<int>{320});
    r.onDeviceReady = false;
    QCOMPARE(
        r.failure("x"),
        QStringLiteral("Turn on background AI access in Settings so Mivo can understand voice commands."));
    // The model is made ready again so that the switched-off background access is the sole reason
    // for the second failure; both cases give the same message.
    r.onDeviceReady = true;
    r.enabled = false;
    QCOMPARE(
        r.failure("x"),
        QStringLiteral("Turn on background AI access in Settings so Mivo can understand voice commands."));
  }

  void cloudAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("result");
    // Argument values are flattened to strings: true becomes "true" and 2 becomes "2", while the
    // list under tags has no such form and is dropped.
    QTest::newRow("flattened") << "{\"tool\":\"save_note\",\"arguments\":{\"text\":\"milk\",\"urgent\":true,"
                                  "\"count\":2,\"tags\":[\"a\"]}}"
                               << "save_note text=milk urgent=true count=2";
    // Tool names are matched exactly, and the error repeats the name as it was received.
    QTest::newRow("wrong case") << "{\"tool\":\"Save_note\"}"
                                << "Mivo doesn't have an action called Save_note.";
    // An array and an object without a tool end the same way, with the placeholder for the name.
    QTest::newRow("array") << "[1,2]"
                           << "Mivo doesn't have an action called (unreadable reply).";
    QTest::newRow("no tool") << "{\"arguments\":{}}"
                             << "Mivo doesn't have an action called (unreadable reply).";
  }
  void cloudAnswers() {
    QFETCH(QString, answer);
    QFETCH(QString, result);
    Router r;
    r.backend = VoiceRouterBackend::cloud;
    r.enabled = false;  // background AI access is not needed for the cloud
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    r.cloudAnswer = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    QString got;
    try {
      const VoiceToolCall call = r.route(" save milk ", std::nullopt);
      got = rawValue(call.tool);
      // The fixed list of keys decides the order of the text, so the expected string does not
      // depend on how the arguments are stored.
      for (const char* key : {"text", "urgent", "count"})
        if (call.arguments.count(key)) got += QStringLiteral(" %1=%2").arg(key, call.arguments.at(key));
      QVERIFY(!call.arguments.count("tags"));
    } catch (const std::exception& error) {
      got = QString::fromUtf8(error.what());
    }
    QCOMPARE(got, result);
    // The request carries the trimmed transcript and the context as text, even when the answer to
    // it turns out to be unusable.
    QCOMPARE(r.cloudBodies.first().value("transcript").toString(), QStringLiteral("save milk"));
    QVERIFY(r.cloudBodies.first().value("context").toString().contains("No browser tab"));
    QCOMPARE(r.captures, 1);  // no context given: one captured now
  }
};

QTEST_MAIN(VoiceCommandRouterTest)
#include "VoiceCommandRouterTest.moc"
