// The on-device analyzer's rules over a fake runtime and a fake model manager: the checks and
// their texts, one load per installed version, the unload countdown, the generation settings of
// each road, the partial text on the GUI thread; and one answer from the real llama.cpp runtime
// on a random model file.
#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stop_token>

#include "Ask/tests/LocalEngineStandIns.hpp"
#include "InstalledTinyModel.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"
#include "LocalAI/Runtime/LlamaOnDeviceRuntime.hpp"
#include "LocalAI/Runtime/ManagerModelSource.hpp"
#include "LocalAI/Runtime/OfflineContentAnalyzer.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "TestSupport.hpp"
#include "TinyGGUF.hpp"

using namespace mivo;
using mivo::testing::await;

namespace {

class FakeSource : public OnDeviceModelSource {
 public:
  bool enabled = true;
  bool ready = true;
  bool readyAfterRefresh = true;
  int refreshes = 0;
  int reads = 0;
  OnDeviceInstallation installed{QStringLiteral("1.0"), QStringLiteral("qwen35-2b-lora-v1-gguf-q4_k_m"),
                                 QStringLiteral("/models/model.gguf")};
  bool isEnabled() const override {
    ++const_cast<FakeSource*>(this)->reads;
    return enabled;
  }
  bool isReady() const override { return ready; }
  QCoro::Task<void> refresh() override {
    ++refreshes;
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    ready = readyAfterRefresh;
  }
  std::optional<OnDeviceInstallation> installation() const override {
    if (!ready) return std::nullopt;
    return installed;
  }
};

class FakeLoaded : public OnDeviceLoadedModel {
 public:
  std::vector<std::string> pieces{"Hello", ", ", "world", "  \n"};
  std::optional<std::string> failure;
  OnDeviceChat lastChat;
  OnDeviceGenerationSettings lastSettings;
  std::thread::id thread;
  std::atomic<bool> hold{false};  // a generation waits while set
  std::atomic<bool> started{false};
  std::string renderPrompt(const OnDeviceChat& chat) const override { return chat.prompt; }
  std::string generate(const OnDeviceChat& chat, const OnDeviceGenerationSettings& settings,
                       const std::function<void(std::string_view)>& onPiece, const std::atomic<bool>*,
                       std::stop_token) override {
    lastChat = chat;
    lastSettings = settings;
    thread = std::this_thread::get_id();
    started = true;
    while (hold) QThread::msleep(1);
    if (failure) throw OnDeviceRuntimeError(*failure);
    std::string text;
    for (const std::string& piece : pieces) {
      text += piece;
      onPiece(piece);
    }
    return text;
  }
};

class FakeRuntime : public OnDeviceRuntime {
 public:
  std::shared_ptr<FakeLoaded> model = std::make_shared<FakeLoaded>();
  std::vector<std::string> loadedFiles;
  std::optional<std::string> loadFailure;
  std::shared_ptr<OnDeviceLoadedModel> load(const std::filesystem::path& file) override {
    QThread::msleep(20);  // long enough for a second caller to arrive meanwhile
    if (loadFailure) throw OnDeviceRuntimeError(*loadFailure);
    loadedFiles.push_back(file.string());
    return model;
  }
};

constexpr std::uint64_t kGiB = 1ULL << 30;

QString failureText(QCoro::Task<QString>&& task) {
  try {
    await(std::move(task));
  } catch (const OfflineContentAnalyzerError& error) {
    return error.errorDescription();
  } catch (const std::exception& error) {
    return QStringLiteral("other: ") + QString::fromUtf8(error.what());
  }
  return QStringLiteral("no failure");
}

// A tiny model in `folder` whose answer never ends: its tokens are single bytes.
QString writeNeverEndingModel(const QTemporaryDir& folder) {
  QString file = folder.filePath(QStringLiteral("model.gguf"));
  mivo::testing::TinyGGUFShape shape;
  shape.neverEnd = true;
  mivo::testing::writeTinyGGUF(file.toStdString(), shape);
  return file;
}

}  // namespace

class OfflineContentAnalyzerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void anAnswerStreamsOnTheGuiThreadAndReturnsTrimmedText() {
    FakeSource source;
    FakeRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB});
    QStringList partials;
    bool onGui = true;
    const QString text =
        await(analyzer.answer(QStringLiteral("  What is this?\n"), [&](const QString& soFar) {
          partials << soFar;
          onGui = onGui && QThread::currentThread() == QCoreApplication::instance()->thread();
        }));
    QCOMPARE(text, QStringLiteral("Hello, world"));
    QVERIFY(onGui);
    QCOMPARE(partials, (QStringList{QStringLiteral("Hello"), QStringLiteral("Hello, "),
                                    QStringLiteral("Hello, world"), QStringLiteral("Hello, world  \n")}));
    QVERIFY(onGui);
    QVERIFY(runtime.model->thread != std::this_thread::get_id());
    const OnDeviceGenerationSettings& s = runtime.model->lastSettings;
    QCOMPARE(s.maxNewTokens, 640);
    QCOMPARE(s.contextTokens, 3072);
    QCOMPARE(s.temperature, 0.2f);
    QCOMPARE(s.topP, 1.0f);
    QCOMPARE(s.topK, 0);
    QCOMPARE(s.minP, 0.0f);
    QCOMPARE(s.prefillChunk, 128);
    QVERIFY(!s.seed);
    QCOMPARE(QString::fromStdString(runtime.model->lastChat.prompt), QStringLiteral("What is this?"));
    QCOMPARE(QString::fromStdString(runtime.model->lastChat.instructions),
             OfflineContentAnalyzer::askInstructions());
    QCOMPARE(runtime.loadedFiles, std::vector<std::string>{"/models/model.gguf"});
  }

  void theBridgeRoadUsesItsOwnInstructionsTokensAndTemperature() {
    FakeSource source;
    source.installed.variantID = QStringLiteral("qwen35-2b-lora-v1-gguf-bf16");
    FakeRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 32 * kGiB});
    OnDeviceModel& model = analyzer;
    QCOMPARE(
        await(model.generate(QStringLiteral("Be terse."), QStringLiteral(" User: hi\n\nAssistant:\n"), 0.0)),
        QStringLiteral("Hello, world"));
    QCOMPARE(QString::fromStdString(runtime.model->lastChat.instructions), QStringLiteral("Be terse."));
    QCOMPARE(QString::fromStdString(runtime.model->lastChat.prompt),
             QStringLiteral("User: hi\n\nAssistant:"));
    QCOMPARE(runtime.model->lastSettings.maxNewTokens, 1200);
    QCOMPARE(runtime.model->lastSettings.contextTokens, 16384);
    QCOMPARE(runtime.model->lastSettings.temperature, 0.0f);
    // A prompt of whitespace is refused after the readiness checks.
    QCOMPARE(failureText(model.generate(QStringLiteral("S"), QStringLiteral(" \n "), 0.2)),
             QStringLiteral("No content was available to analyze."));
  }

  // The companion's on-device provider hands the bridge's system text to the model as its
  // instructions and the transcript as the user turn, with the request's temperature.
  void theCompanionsOnDeviceProviderGoesThroughTheBridgeRoad() {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("onDevice"));
    FakeSource source;
    FakeRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB});
    LMStudioService lmStudio(defaults);
    testing::UndetectedLocalCLIService agents(defaults);
    LocalAICompanion companion({defaults, lmStudio, agents, analyzer, {}});
    QVERIFY(companion.isProviderAvailable());
    QCOMPARE(companion.modelLabel(), QStringLiteral("On-device model"));
    const QString text = await(
        companion.generate(QStringLiteral("Reply in JSON."), QStringLiteral("User: hi\n\nAssistant:"), 0.5));
    QCOMPARE(text, QStringLiteral("Hello, world"));
    QCOMPARE(QString::fromStdString(runtime.model->lastChat.instructions), QStringLiteral("Reply in JSON."));
    QCOMPARE(QString::fromStdString(runtime.model->lastChat.prompt),
             QStringLiteral("User: hi\n\nAssistant:"));
    QCOMPARE(runtime.model->lastSettings.temperature, 0.5f);
    QCOMPARE(runtime.model->lastSettings.maxNewTokens, 1200);
    source.enabled = false;
    try {
      await(companion.generate(QStringLiteral("S"), QStringLiteral("p"), 0.2));
      QFAIL("no failure");
    } catch (const OfflineContentAnalyzerError& error) {
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Offline AI is disabled."));
    }
  }

  void checksFailWithTheirTexts() {
    FakeSource source;
    FakeRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB});
    // A blank question touches nothing.
    QCOMPARE(failureText(analyzer.answer(QStringLiteral(" \n\t "), {})),
             QStringLiteral("No content was available to analyze."));
    QCOMPARE(source.reads, 0);

    await(analyzer.answer(QStringLiteral("q"), {}));
    QVERIFY(analyzer.hasLoadedModel());
    source.enabled = false;
    QCOMPARE(failureText(analyzer.answer(QStringLiteral("q"), {})),
             QStringLiteral("Offline AI is disabled."));
    QVERIFY(!analyzer.hasLoadedModel());

    source.enabled = true;
    await(analyzer.answer(QStringLiteral("q"), {}));
    source.ready = false;
    source.readyAfterRefresh = false;
    QCOMPARE(failureText(analyzer.answer(QStringLiteral("q"), {})),
             QStringLiteral("Download the offline model before using Smart Import analysis."));
    QCOMPARE(source.refreshes, 1);
    QVERIFY(!analyzer.hasLoadedModel());
    QVERIFY(!analyzer.isReady());

    // A refresh that finds the installation lets the answer go on.
    source.readyAfterRefresh = true;
    QCOMPARE(await(analyzer.answer(QStringLiteral("q"), {})), QStringLiteral("Hello, world"));
    QCOMPARE(source.refreshes, 2);

    runtime.model->pieces = {" ", "\n\t"};
    QCOMPARE(failureText(analyzer.answer(QStringLiteral("q"), {})),
             QStringLiteral("The offline model returned an invalid analysis."));
    runtime.model->failure = "decode failed";
    QCOMPARE(failureText(analyzer.answer(QStringLiteral("q"), {})),
             QStringLiteral("Offline AI could not complete the analysis: decode failed"));
    source.installed.version = QStringLiteral("2.0");
    runtime.loadFailure = "The model file /m could not be loaded.";
    QCOMPARE(
        failureText(analyzer.answer(QStringLiteral("q"), {})),
        QStringLiteral("Offline AI could not complete the analysis: The model file /m could not be loaded."));
  }

  void oneLoadPerVersionAndConcurrentAnswersShareIt() {
    FakeSource source;
    FakeRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB});
    // Two answers at once: the second waits for the first one's load.
    QString first, second;
    auto both = [&]() -> QCoro::Task<void> {
      QCoro::Task<QString> a = analyzer.answer(QStringLiteral("a"), {});
      QCoro::Task<QString> b = analyzer.answer(QStringLiteral("b"), {});
      first = co_await std::move(a);
      second = co_await std::move(b);
    };
    await(both());
    QCOMPARE(first, QStringLiteral("Hello, world"));
    QCOMPARE(second, QStringLiteral("Hello, world"));
    QCOMPARE(analyzer.loadCount(), 1);
    await(analyzer.answer(QStringLiteral("c"), {}));
    QCOMPARE(analyzer.loadCount(), 1);
    // A new installed version is loaded on the next use.
    source.installed.version = QStringLiteral("1.1");
    await(analyzer.answer(QStringLiteral("d"), {}));
    QCOMPARE(analyzer.loadCount(), 2);
    // A failed load leaves nothing loaded and is tried again next time.
    source.installed.version = QStringLiteral("1.2");
    runtime.loadFailure = "bad file";
    QVERIFY(failureText(analyzer.answer(QStringLiteral("e"), {})).endsWith(QStringLiteral("bad file")));
    runtime.loadFailure.reset();
    await(analyzer.answer(QStringLiteral("f"), {}));
    QCOMPARE(analyzer.loadCount(), 3);
  }

  void loadModelWithoutAnInstallationFailsAsNotInstalled() {
    FakeSource source;
    source.ready = false;
    FakeRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB});
    try {
      await(analyzer.loadModel(QStringLiteral("1.0")));
      QFAIL("no failure");
    } catch (const OfflineModelManagerError& error) {
      QCOMPARE(error.description(), QStringLiteral("The offline model is not installed."));
    }
  }

  void theModelIsUnloadedAfterTheCountdownWhichEachUseRestarts() {
    FakeSource source;
    FakeRuntime runtime;
    // Checked against the time that really passed, so a slow machine checks less, never wrongly.
    constexpr int kCountdownMs = 1000;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::milliseconds(kCountdownMs), 8 * kGiB});
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    await(analyzer.answer(QStringLiteral("q"), {}));
    QVERIFY(analyzer.hasLoadedModel());
    QTest::qWait(kCountdownMs / 2);  // half the countdown
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    analyzer.scheduleEviction();  // restarts: the first countdown unloads nothing
    QVERIFY(QTest::qWaitFor([&] { return sinceFirst.elapsed() > kCountdownMs + 100; }, 2 * kCountdownMs));
    if (sinceRestart.elapsed() < kCountdownMs - 200) QVERIFY(analyzer.hasLoadedModel());
    QTRY_VERIFY_WITH_TIMEOUT(!analyzer.hasLoadedModel(), 2000);
    await(analyzer.answer(QStringLiteral("q"), {}));
    QCOMPARE(analyzer.loadCount(), 2);
  }

  void anUnloadDropsTheModelOnceNoGenerationHoldsItAndKeepsNoLoadUnderWay() {
    FakeSource source;
    FakeRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB});
    // Idle: the model goes at once.
    await(analyzer.answer(QStringLiteral("a"), {}));
    std::weak_ptr<FakeLoaded> held = std::exchange(runtime.model, std::make_shared<FakeLoaded>());
    analyzer.unload();
    QVERIFY(!analyzer.hasLoadedModel());
    QVERIFY(held.expired());

    // During a generation: it answers, then the model goes.
    FakeLoaded* generating = runtime.model.get();
    generating->hold = true;
    QString text;
    auto answering = [&]() -> QCoro::Task<void> { text = co_await analyzer.answer(QStringLiteral("b"), {}); };
    QCoro::Task<void> running = answering();
    QTRY_VERIFY(generating->started);
    held = std::exchange(runtime.model, std::make_shared<FakeLoaded>());
    analyzer.unload();
    QVERIFY(!analyzer.hasLoadedModel());
    QVERIFY(!held.expired());
    generating->hold = false;
    await(std::move(running));
    QCOMPARE(text, QStringLiteral("Hello, world"));
    QTRY_VERIFY(held.expired());
    QCOMPARE(analyzer.loadCount(), 2);

    // During a load: the answer uses it, nothing stays loaded.
    QCoro::Task<QString> loading = analyzer.answer(QStringLiteral("c"), {});
    analyzer.unload();
    QCOMPARE(await(std::move(loading)), QStringLiteral("Hello, world"));
    QCOMPARE(analyzer.loadCount(), 3);
    QVERIFY(!analyzer.hasLoadedModel());
  }

  void theCacheBoundFollowsMemoryAndVariant() {
    struct Case {
      std::uint64_t memory;
      const char* variant;
      int bound;
    } cases[] = {
        {8 * kGiB, "qwen35-2b-lora-v1-gguf-q4_k_m", 3072},
        {8 * kGiB, "qwen35-2b-lora-v1-gguf-bf16", 3072},
        {16 * kGiB - 1, "qwen35-2b-lora-v1-gguf-q8_0", 3072},
        {16 * kGiB, "qwen35-2b-lora-v1-gguf-q8_0", 16384},
        {16 * kGiB, "qwen35-2b-lora-v1-gguf-bf16", 16384},
        {16 * kGiB, "qwen35-2b-lora-v1-gguf-q6_k", 8192},
        {64 * kGiB, "qwen35-2b-lora-v1-gguf-q4_k_m", 8192},
    };
    for (const Case& c : cases)
      QCOMPARE(OfflineContentAnalyzer::keyValueTokenLimit(c.memory, QString::fromLatin1(c.variant)), c.bound);
  }

  void theAskInstructionsAreThirteenLines() {
    const QString& text = OfflineContentAnalyzer::askInstructions();
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.first(),
             QStringLiteral(
                 "You are Ask Mivo running privately on the user's computer. Answer clearly and concisely."));
    QCOMPARE(lines.at(5),
             QStringLiteral("five Markdown bullets formatted exactly as \"- **Title** \u2014 useful "
                            "one-sentence summary [1]\"."));
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
  }

  void theRealRuntimeAnswersFromARandomModel() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = writeNeverEndingModel(folder);
    FakeSource source;
    source.installed.modelFile = file;
    LlamaOnDeviceRuntime runtime;
    // One thread: the tiny model's tokens cost less than waking more.
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB, 1});
    int partials = 0;
    const QString text = await(
        analyzer.answer(QStringLiteral("Which saves mention soup?"), [&](const QString&) { ++partials; }));
    QVERIFY(!text.isEmpty());
    QVERIFY(partials > 0);
  }

  // A stop ends the real runtime's answer at its next token, long before the answer's 640: the
  // tiny model's tokens are single bytes and its answer never ends. The model stays usable.
  void aStopEndsTheAnswerBetweenTokens() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = writeNeverEndingModel(folder);
    FakeSource source;
    source.installed.modelFile = file;
    LlamaOnDeviceRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB, 1});
    struct Case {
      const char* name;
      bool beforeStart;
    } cases[] = {{"stopped before it starts", true}, {"stopped at its first text", false}};
    for (const Case& c : cases) {
      std::stop_source stop;
      if (c.beforeStart) stop.request_stop();
      qsizetype shown = 0;
      bool cancelled = false;
      try {
        await(analyzer.answer(
            QStringLiteral("Which saves mention soup?"),
            [&](const QString& soFar) {
              shown = soFar.size();
              stop.request_stop();
            },
            stop.get_token()));
      } catch (const Cancelled&) {
        cancelled = true;
      }
      QVERIFY2(cancelled, c.name);
      QVERIFY2(shown < OfflineContentAnalyzer::kAnswerTokens, qPrintable(QString::number(shown)));
      if (c.beforeStart) QCOMPARE(shown, 0);
    }
    QVERIFY(!await(analyzer.answer(QStringLiteral("And tea?"), {})).isEmpty());
    QCOMPARE(analyzer.loadCount(), 1);
  }

  // A caller's cap on new tokens reaches the runtime in place of the bridge's 1,200, and the real
  // runtime stops there: the tiny model's tokens are single bytes and its answer never ends.
  void aCapOnNewTokensStopsTheGeneration() {
    FakeSource source;
    FakeRuntime fake;
    OfflineContentAnalyzer settings(source, fake, {std::chrono::seconds(600), 8 * kGiB});
    OnDeviceModel& faked = settings;
    await(faked.generate(QStringLiteral("Route."), QStringLiteral("save this"), 0.0, 320));
    QCOMPARE(fake.model->lastSettings.maxNewTokens, 320);
    await(faked.generate(QStringLiteral("Route."), QStringLiteral("save this"), 0.0, 0));
    QCOMPARE(fake.model->lastSettings.maxNewTokens, 1);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = writeNeverEndingModel(folder);
    source.installed.modelFile = file;
    LlamaOnDeviceRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB, 1});
    OnDeviceModel& model = analyzer;
    const QString shorter =
        await(model.generate(QStringLiteral("Route."), QStringLiteral("save this"), 0.0, 24));
    const QString longer =
        await(model.generate(QStringLiteral("Route."), QStringLiteral("save this"), 0.0, 96));
    QVERIFY2(!shorter.isEmpty() && shorter.size() <= 24, qPrintable(QString::number(shorter.size())));
    QVERIFY2(longer.size() > 24 && longer.size() <= 96, qPrintable(QString::number(longer.size())));
  }

  // The real manager finds the installed tiny model; the analyzer answers from it once offline AI
  // is switched on, and not before.
  void theManagersInstallationAnswers() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    const QString root = folder.filePath(QStringLiteral("OfflineModels"));
    OfflineModelManager::Options options;
    options.rootDirectory = root;
    OfflineModelManager manager(defaults, std::move(options));
    ManagerModelSource source(manager);
    LlamaOnDeviceRuntime runtime;
    OfflineContentAnalyzer analyzer(source, runtime, {std::chrono::seconds(600), 8 * kGiB, 1});
    QCOMPARE(failureText(analyzer.answer(QStringLiteral("soup?"), {})),
             QStringLiteral("Offline AI is disabled."));
    manager.setEnabled(true);  // written on the manager's thread
    QTRY_VERIFY(source.isEnabled());
    QCOMPARE(failureText(analyzer.answer(QStringLiteral("soup?"), {})),
             QStringLiteral("Download the offline model before using Smart Import analysis."));

    mivo::testing::TinyGGUFShape shape;
    shape.neverEnd = true;
    mivo::testing::installTinyModel(root, QStringLiteral("qwen35-2b-lora-v1-gguf-q4_k_m"),
                                    QStringLiteral("2026.1"), shape);
    // The answer refreshes the manager once, finds the installation and loads its weights.
    const QString text = await(analyzer.answer(QStringLiteral("soup?"), {}));
    QVERIFY(!text.isEmpty());
    QVERIFY(source.isReady());
    QCOMPARE(source.installation()->version, QStringLiteral("2026.1"));
    QVERIFY(source.installation()->modelFile.endsWith(
        QStringLiteral("/qwen35-2b-lora-v1-gguf-q4_k_m/model.gguf")));
    QCOMPARE(analyzer.loadCount(), 1);
  }
};

QTEST_GUILESS_MAIN(OfflineContentAnalyzerTest)
#include "OfflineContentAnalyzerTest.moc"
