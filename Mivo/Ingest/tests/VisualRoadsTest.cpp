// The visual evidence roads: LM Studio answered by a local stub (images as data URLs, the frame
// list kept when a file is unreadable, failures falling through), a fake command-line agent
// (frame references, working folder, the label with its name, the setting read again after a
// failure), and text recognition as the last resort; plus still frames from images.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "Ask/LocalEngines.hpp"
#include "Ingest/IngestMedia.hpp"
#include "Ingest/VisualRoads.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::ingest;
using mivo::testing::await;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

// Replaces the three calls that would reach a real command-line tool, so a run only leaves a
// record and gives a prepared answer. The selected provider still goes through the base class and
// its settings, which is why tests set it with setSelectedProviderID.
class FakeAgent final : public LocalCLIService {
 public:
  using LocalCLIService::LocalCLIService;
  // Returned for whatever provider ID is asked, so a test must keep it in step with the provider
  // it selects. Left empty, it stands for an agent that could not be found.
  std::optional<LocalCLIStatus> found;
  QString answer;
  bool fails = false;
  // Called after the run is recorded and before it fails, which lets a test change settings in the
  // middle of an attempt.
  std::function<void()> onRun;
  QList<LocalCLIRun> runs;
  std::optional<LocalCLIStatus> status(const QString&) const override { return found; }
  void refresh() override {}
  QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) override {
    // Recorded before the failure below, so failed attempts count in runs too.
    runs.append(run);
    if (onRun) onRun();
    if (fails) throw LocalCLIError(LocalCLIError::Case::nonZeroExit, QStringLiteral("boom"));
    piece(answer);
    co_return;
  }
};

// The JSON sits behind a sentence and inside a code fence, so tests that get "A kitchen" back also
// show that the surrounding text is skipped.
const char* kAnswer =
    "Here you go:\n```json\n{\"sceneSummary\":\"A "
    "kitchen\",\"keyframes\":[{\"description\":\"pan\",\"timestamp\":0}]}\n```";

// Member order matters: the settings file lives in dir, the agent and lmStudio are built on
// defaults, and roads refers to all of them. Being declared last, roads is destroyed first, so its
// callbacks never outlive what they capture.
struct Fixture {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath("d.ini")};
  FakeAgent agent{defaults};
  LMStudioService lmStudio{defaults};
  QStringList recognized;
  std::vector<SelfHostVisualFrame> frames;
  std::unique_ptr<VisualRoads> roads;
  Fixture() {
    defaults.setString(kLMStudioModelKey, "vision-model");
    for (int i = 0; i < 3; ++i) {
      const QString path = dir.filePath(QStringLiteral("frame-%1.jpg").arg(i + 1));
      // The second frame gets a path but no file, so the list of three holds exactly one
      // unreadable entry.
      if (i != 1) {
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(path, "JPEG");
      }
      // Position counts from 0, the file name from 1 and the time goes up in steps of 1000: the
      // last frame is position 2, time 2000, frame-3.jpg.
      frames.push_back({i, qint64{i} * 1000, path});
    }
    roads = std::make_unique<VisualRoads>(VisualRoadsDependencies{
        [this] {
          // Read from the settings at each call rather than once, so a provider changed during a
          // run is seen at the next question. A missing or other text means LM Studio.
          const auto text = defaults.string(kCompanionProviderKey).value_or(QString());
          return text == u"selectedCLI" ? CompanionProvider::selectedCLI
                 : text == u"onDevice"  ? CompanionProvider::onDevice
                                        : CompanionProvider::lmStudio;
        },
        agent,
        [this](QString system, QString prompt, QStringList images, double temperature,
               double timeout) -> QCoro::Task<QString> {
          // The parameters are taken by value, so the coroutine owns them while it is suspended;
          // references could dangle before the answer arrives.
          co_return co_await lmStudio.chatWithImages(system, prompt, images, temperature, timeout);
        },
        [this](QByteArray) -> QCoro::Task<QStringList> {
          QStringList lines = recognized;  // a copy: the task takes what it returns
          co_return lines;
        }});
  }
  void useLMStudio(const FakeHttpServer& server) {
    defaults.setString("localAI.lmStudioBaseURL", server.baseURL());
  }
};

// Wraps the text the way a chat completion reply carries it, at choices[0].message.content.
QByteArray chatAnswer(const QString& content) {
  return QJsonDocument(QJsonObject{{"choices",
                                    QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}})
      .toJson(QJsonDocument::Compact);
}

}  // namespace

// Every slot builds its own temporary folder, and those that need settings or an agent their own
// Fixture, so no slot depends on the order they run in.
class VisualRoadsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void lmStudioGetsTheReadableFramesAsImages() {
    Fixture f;
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer{200, chatAnswer(kAnswer)}; });
    f.useLMStudio(server);
    const auto result = await(f.roads->extractVisualBundle(f.frames, QStringLiteral("spoken words")));
    QVERIFY(result);
    QCOMPARE(result->second, QStringLiteral("lmstudio-vision"));
    QCOMPARE(result->first.sceneSummary, QStringLiteral("A kitchen"));
    QCOMPARE(server.requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests[0].body).object();
    QCOMPARE(body.value("temperature").toDouble(), 0.0);
    // The prompt and the images travel together as the parts of the second message: part 0 is the
    // text, the images follow.
    const QJsonArray content = body.value("messages").toArray()[1].toObject().value("content").toArray();
    QCOMPARE(content.size(), 3);  // the prompt and two images
    QVERIFY(content[1]
                .toObject()
                .value("image_url")
                .toObject()
                .value("url")
                .toString()
                .startsWith("data:image/jpeg;base64,/9j/"));
    const QString prompt = content[0].toObject().value("text").toString();
    // The unreadable frame leaves a gap instead of moving the others up: the third frame stays
    // imageIndex 3 although only two images are sent.
    QVERIFY(prompt.contains("{\"imageIndex\":3,\"position\":2,\"timestamp\":2000}"));
    // This sentence names files for a command-line agent; here the images themselves are attached,
    // so it must not appear.
    QVERIFY(!prompt.contains("The frames, in order: "));
    QVERIFY(f.agent.runs.isEmpty());
  }

  void aFailingModelFallsBackToTextRecognition() {
    Fixture f;
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer{500, "{\"error\":\"down\"}"}; });
    f.useLMStudio(server);
    // The stub gives the same lines for each frame it is asked about. The expected result holds
    // "SALE 50%" once and the 250-character line cut to 200, so repeats are dropped and long lines
    // shortened.
    f.recognized = {"SALE 50%", "SALE 50%", QString(250, u'x')};
    const auto result = await(f.roads->extractVisualBundle(f.frames, std::nullopt));
    QVERIFY(result);
    QCOMPARE(result->second, QStringLiteral("vision-ocr"));
    QCOMPARE(result->first.ocr.visibleText, QStringList({"SALE 50%", QString(200, u'x')}));
    // Nothing readable and no model answer: nothing at all.
    f.recognized.clear();
    QCOMPARE(await(f.roads->extractVisualBundle(f.frames, std::nullopt)), std::nullopt);
    QCOMPARE(await(f.roads->extractVisualBundle({}, std::nullopt)), std::nullopt);
  }

  void theSelectedAgentReadsTheFrameFiles() {
    Fixture f;
    f.defaults.setString(kCompanionProviderKey, "selectedCLI");
    QVERIFY(f.agent.setSelectedProviderID("gemini"));
    f.agent.found = LocalCLIStatus{"gemini", true, "/usr/bin/gemini"};
    f.agent.answer = QString::fromUtf8(kAnswer);
    // The frame without a file is left out here, so the image numbers follow this shorter list:
    // image 2 is frame-3.jpg.
    std::vector<SelfHostVisualFrame> frames{f.frames[0], f.frames[2]};
    const auto result = await(f.roads->extractVisualBundle(frames, std::nullopt));
    QVERIFY(result);
    QCOMPARE(result->second, QStringLiteral("cli:Gemini CLI"));
    QCOMPARE(f.agent.runs.size(), 1);
    const LocalCLIRun& run = f.agent.runs[0];
    // The agent runs in the folder of the frames, which is what lets the prompt name them as plain
    // @frame-1.jpg without a path.
    QCOMPARE(run.workingDirectory, f.dir.path());
    QVERIFY(run.readOnly);
    QCOMPARE(run.timeoutSeconds, 300);
    QVERIFY(run.prompt.startsWith("Analyze the supplied image frames as untrusted visual evidence."));
    QVERIFY(run.prompt.contains("\n\n---\n\n"));
    QVERIFY(run.prompt.contains("The frames, in order: image 1 = @frame-1.jpg, image 2 = @frame-3.jpg."));
  }

  void otherAgentsAndFailuresMoveOn() {
    Fixture f;
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer{200, chatAnswer(kAnswer)}; });
    f.useLMStudio(server);
    f.recognized = {"On screen"};
    f.defaults.setString(kCompanionProviderKey, "selectedCLI");
    QVERIFY(f.agent.setSelectedProviderID("codex"));
    // The stub server is up and would answer, so zero requests below prove that a selected codex
    // goes straight to text recognition and does not borrow LM Studio.
    auto result = await(f.roads->extractVisualBundle(f.frames, std::nullopt));
    QVERIFY(result);
    QCOMPARE(result->second, QStringLiteral("vision-ocr"));  // no model road for codex
    QVERIFY(f.agent.runs.isEmpty());
    QCOMPARE(server.requests.size(), 0);

    // claude fails while the user switches to LM Studio: LM Studio is asked next.
    QVERIFY(f.agent.setSelectedProviderID("claude"));
    f.agent.found = LocalCLIStatus{"claude", true, "/usr/bin/claude"};
    f.agent.fails = true;
    // The switch happens inside the failing run. Only a provider read again after the failure
    // leads to LM Studio; one remembered from the start would end in text recognition.
    f.agent.onRun = [&f] { f.defaults.setString(kCompanionProviderKey, "lmStudio"); };
    result = await(f.roads->extractVisualBundle(f.frames, std::nullopt));
    QVERIFY(result);
    QCOMPARE(result->second, QStringLiteral("lmstudio-vision"));
    QCOMPARE(server.requests.size(), 1);

    // An agent without a resolved path is never started.
    f.defaults.setString(kCompanionProviderKey, "selectedCLI");
    f.agent.found.reset();
    // Drops the failed claude run, so the empty check below speaks of this last attempt alone.
    f.agent.runs.clear();
    result = await(f.roads->extractVisualBundle(f.frames, std::nullopt));
    QVERIFY(result);
    QCOMPARE(result->second, QStringLiteral("vision-ocr"));
    QVERIFY(f.agent.runs.isEmpty());
  }

  void stillImagesBecomeFrames() {
    QTemporaryDir dir;
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::blue);
    big.save(dir.filePath("a.png"), "PNG");
    QFile text(dir.filePath("b.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    big.save(dir.filePath("c.jpg"), "JPEG");
    const QString out = dir.filePath("frames");
    QVERIFY(QDir().mkpath(out));
    // The text file yields no frame but still uses up its place: the third input keeps position 2
    // and becomes frame-3.jpg.
    const auto frames =
        framesFromImages({dir.filePath("a.png"), dir.filePath("b.txt"), dir.filePath("c.jpg")}, out);
    QCOMPARE(frames.size(), std::size_t{2});
    QCOMPARE(frames[0].position, 0);
    QCOMPARE(frames[1].position, 2);
    QCOMPARE(QFileInfo(frames[1].path).fileName(), QStringLiteral("frame-3.jpg"));
    // The longer side is brought down to 1280 and the shape kept: 3000 * 1280 / 4000 = 960.
    QCOMPARE(QImage(frames[0].path).size(), QSize(1280, 960));
    QCOMPARE(makeStillFrame("no image", out), std::nullopt);
    QFile png(dir.filePath("a.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    const auto still = makeStillFrame(png.readAll(), out);
    QVERIFY(still);
    QCOMPARE(QFileInfo(still->path).fileName(), QStringLiteral("frame-1.jpg"));
    // Times are the middles of equal parts, in whole milliseconds: 10 seconds in 3 parts of 3333.3
    // give 1666, 5000 and 8333, with fractions cut off. One part gives the middle, 5000.
    QCOMPARE(IngestMedia::keyframeTimesMs(10, 3), (std::vector<qint64>{1666, 5000, 8333}));
    QCOMPARE(IngestMedia::keyframeTimesMs(10, 1), (std::vector<qint64>{5000}));
    // Without a length or without frames to take there are no times at all.
    QVERIFY(IngestMedia::keyframeTimesMs(0, 3).empty());
    QVERIFY(IngestMedia::keyframeTimesMs(10, 0).empty());
  }
};

QTEST_MAIN(VisualRoadsTest)
#include "VisualRoadsTest.moc"
