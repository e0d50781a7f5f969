// The steps of one job over fakes: the ingest step's outcomes (no yt-dlp, one retry, failures),
// applying an ingested post (downloads considered, videos kept or not, upload failures), the link
// step's records and the thumbnail it leads to, the AI step's merge rules, and a job whose
// pipeline is destroyed while a step waits.
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include "Enrichment/EnrichmentPipeline.hpp"
#include "EnrichmentFakes.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The address passed to fetch is ignored: a job gets whatever the test has put in metadata by
// then. Left at its defaults, the record is a page that answered but offers nothing, which makes
// the link step fail with "no metadata".
class FakeLinks : public LinkMetadataSource {
 public:
  SelfHostLinkMetadata metadata;
  QCoro::Task<SelfHostLinkMetadata> fetch(QUrl) override { co_return metadata; }
};

// A link source whose fetch waits until the test opens it.
class LinkGate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void opened();
};

// Holds a job inside its link step. Unlike Gate in the fakes header, LinkGate keeps no memory of
// having been opened, so the signal must be emitted after fetch has begun to wait; an earlier
// emission is lost and the job would hang.
class WaitingLinks : public LinkMetadataSource {
 public:
  LinkGate gate;
  QCoro::Task<SelfHostLinkMetadata> fetch(QUrl) override {
    co_await qCoro(&gate, &LinkGate::opened);
    // The late record has a usable title on purpose. A job that went on after the wait would have
    // text to give to the AI step, so an empty prompt list afterwards shows that it stopped.
    SelfHostLinkMetadata metadata;
    metadata.htmlTitle = QStringLiteral("Late title");
    co_return metadata;
  }
};

// The three thumbnail methods share one fixed 640 by 480 result, because the file and data
// versions go through thumbnailFromURL; the counter therefore covers them too.
class FakeImages : public EnrichmentImages {
 public:
  int thumbnails = 0;
  QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromURL(QUrl) override {
    ++thumbnails;
    co_return SelfHostPreparedThumbnail{"jpeg", 640, 480, QStringLiteral("#112233")};
  }
  QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromFile(QString) override {
    co_return co_await thumbnailFromURL({});
  }
  QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromData(QByteArray) override {
    co_return co_await thumbnailFromURL({});
  }
  // Stands for text recognition: an image whose bytes start with "text" is read as those bytes,
  // and other images have no text. "text on slide" gives that whole sentence, while "x" gives an
  // empty string.
  QCoro::Task<std::optional<SelfHostImageAnalysis>> analyze(QByteArray bytes) override {
    co_return SelfHostImageAnalysis{10, 10, std::nullopt,
                                    bytes.startsWith("text") ? QString::fromUtf8(bytes) : QString()};
  }
};

class FakeVoice : public VoiceNoteTranscriber {
 public:
  QCoro::Task<QString> transcribe(QString) override { co_return QString(); }
  QString engineName() const override { return QStringLiteral("pocketsphinx"); }
};

// The two failures differ in exception type, and the tests rest on that difference:
// SelfHostUnansweredError means that no server answered, while a plain runtime_error means that
// the server did answer, with a refusal.
class FakeAI : public EnrichmentAI {
 public:
  enum class Failure { none, unanswered, refused };
  bool available = true;
  Failure failure = Failure::none;
  QString answer;
  QStringList prompts;
  bool isAvailable() const override { return available; }
  EvidenceBudget budget() const override { return {}; }
  QCoro::Task<QString> generate(QString, QString prompt, double) override {
    // The prompt is recorded before a failure is thrown, so prompts also shows the calls that
    // failed.
    prompts << prompt;
    if (failure == Failure::unanswered) throw SelfHostUnansweredError("LM Studio is not reachable.");
    if (failure == Failure::refused) throw std::runtime_error("LM Studio returned HTTP 500.");
    co_return answer;
  }
};

// A queue that plays back the outcomes a test lists. Its gate decides to skip, so the frame and
// visual methods have nothing to deliver and return empty results.
class FakeQueue : public MediaIngestionQueue {
 public:
  std::vector<SelfHostIngestOutcome> outcomes;  // one per ingestion, in order
  int ingestions = 0;
  // An exact match on the host: a test reaches the ingest step with videos.example and stays out
  // of it with news.example.
  bool handlesHost(const QUrl& url) const override { return url.host() == QLatin1String("videos.example"); }
  // The counter moves on before at() checks the index. An ingestion beyond the listed outcomes is
  // still counted, and it throws std::out_of_range instead of reading past the vector.
  QCoro::Task<SelfHostIngestOutcome> ingest(QUrl) override { co_return outcomes.at(ingestions++); }
  QCoro::Task<SelfHostMetadataOutcome> readMetadata(QUrl) override { co_return SelfHostIngestMetadata{}; }
  std::optional<SelfHostIngestPlatform> platform(const std::optional<QString>& key) const override {
    if (key && key->startsWith(QLatin1String("twitter"))) return SelfHostIngestPlatform{"twitter", "X"};
    return std::nullopt;
  }
  QCoro::Task<SelfHostVisualGate> evaluateVisualGate(SelfHostVisualContext, std::optional<QString>,
                                                     SelfHostTranscriptSignals) override {
    SelfHostVisualGate gate;
    gate.decision = SelfHostGateDecision::skip;
    gate.source = SelfHostGateSource::model;
    co_return gate;
  }
  QCoro::Task<std::vector<SelfHostVisualFrame>> extractKeyFrames(QString, int, QString) override {
    co_return {};
  }
  QCoro::Task<std::vector<SelfHostVisualFrame>> framesFromImages(QStringList, QString) override {
    co_return {};
  }
  QCoro::Task<std::optional<SelfHostVisualFrame>> frameFromImageData(QByteArray, QString) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<SelfHostVisualAnswer>> extractVisualBundle(std::vector<SelfHostVisualFrame>,
                                                                       std::optional<QString>) override {
    co_return std::nullopt;
  }
};

// The order of the members matters. defaults needs the path of dir, and pipeline is given the
// fakes above it, so it is built last and destroyed first. Its lambdas capture this, so a Rig has
// to stay where it was constructed.
struct Rig {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  FakeServer server;
  FakeLinks links;
  FakeImages images;
  FakeVoice voice;
  FakeAI ai;
  FakeQueue queue;
  bool ytdlp = true;
  // ytdlp is read when the pipeline asks, not when the rig is built, so a test can still change it
  // before calling run.
  EnrichmentPipeline pipeline{{server, links, images, voice, ai, defaults,
                               [this]() -> QCoro::Task<bool> { co_return ytdlp; },
                               [this] { return &queue; }}};

  // waitFor spins an event loop until the job ends, so the caller's job outlives the coroutine
  // that reads it. The cancel flag is new for each run and stays false: no job here sees its time
  // limit pass.
  SelfHostEnrichmentResult run(const SelfHostEnrichmentJob& job) {
    return QCoro::waitFor(pipeline.process(job, std::make_shared<std::atomic_bool>(false)));
  }
  // A download file in the payload's folder.
  SelfHostIngestDownload download(const QString& name, bool video, const QByteArray& bytes = "bytes") {
    // The file is written to the rig's own temporary folder. A test that wants the payload's
    // folder to be removed sets payload.directory to a different one.
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write");
    file.write(bytes);
    // The size comes from bytes because the written data may still be in the file's buffer here.
    // The QFile closes when the function returns, so the content is on disk before the caller uses
    // the path.
    return {file.fileName(), video, video ? QStringLiteral("video/mp4") : QStringLiteral("image/jpeg"),
            bytes.size()};
  }
};

// The id is fixed to b1 because the expected log messages name it. Without a title the job counts
// as having none.
SelfHostEnrichmentJob job(const QString& url, const QString& title = QString()) {
  SelfHostEnrichmentJob j;
  j.id = QStringLiteral("b1");
  j.url = QUrl(url);
  j.currentTitle = title;
  return j;
}

// Turns the steps into short marks in their order: "~" skipped, "+" done, "-" failed. skipped is
// tested first because a skipped step may also be marked ok; an AI step with ok and skipped both
// true reads "ai~", not "ai+".
QStringList names(const SelfHostEnrichmentResult& result) {
  QStringList list;
  for (const auto& step : result.steps) list << step.name + (step.skipped ? "~" : step.ok ? "+" : "-");
  return list;
}

SelfHostIngestFailure failure(const char* text, bool retryable) {
  return {QString::fromLatin1(text), retryable};
}

}  // namespace

// The tests share a pattern: build a Rig, set what its fakes will answer, run one job to its end,
// then compare the step marks and the fields of the result. A Rig is local to its test or block,
// so nothing carries over to the next.
class EnrichmentPipelineTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void ingestOutcomes() {
    {
      Rig rig;
      // Without the tool the step is skipped with a reason and the queue is not asked at all,
      // which is why this block lists no outcomes.
      rig.ytdlp = false;
      const auto result = rig.run(job(QStringLiteral("https://videos.example/v/1")));
      QCOMPARE(names(result).first(), QStringLiteral("ingest~"));
      QCOMPARE(result.steps.front().error, QStringLiteral("yt-dlp is not installed"));
      QCOMPARE(rig.queue.ingestions, 0);
    }
    {
      Rig rig;
      // The first failure is retryable and leads to a second attempt; the second is final. The
      // error of the last attempt is the one reported, so "try again" does not show up in the
      // step.
      rig.queue.outcomes = {failure("try again", true), failure("private post", false)};
      // This has to come before the run. Qt Test also fails the test when an announced message
      // does not arrive, so the line checks the log text as well as silencing it.
      QTest::ignoreMessage(QtInfoMsg, "Ingest failed for b1: private post");
      const auto result = rig.run(job(QStringLiteral("https://videos.example/v/1")));
      QCOMPARE(rig.queue.ingestions, 2);
      QCOMPARE(names(result).first(), QStringLiteral("ingest-"));
      QCOMPARE(result.steps.front().error, QStringLiteral("private post"));
      QVERIFY(!result.ingested);
    }
    {
      Rig rig;
      rig.queue.outcomes = {failure("private post", false)};
      QTest::ignoreMessage(QtInfoMsg, "Ingest failed for b1: private post");
      (void)rig.run(job(QStringLiteral("https://videos.example/v/1")));
      QCOMPARE(rig.queue.ingestions, 1);  // not worth a retry
    }
  }

  void anIngestedPost() {
    Rig rig;
    SelfHostIngestPayload payload;
    payload.metadata.title = QStringLiteral("Post title");
    payload.metadata.caption = QStringLiteral("The caption");
    payload.metadata.extractorKey = QStringLiteral("twitter:status");
    payload.metadata.isVideo = true;
    payload.metadata.viewCount = 10;
    payload.metadata.commentCount = 0;
    QTemporaryDir folder;
    payload.directory = folder.path();
    // The video comes first and 12 photos follow, 13 downloads in all. The first two photos hold
    // readable text and the other ten do not.
    payload.downloads.push_back(rig.download(QStringLiteral("v.mp4"), true));
    for (int i = 0; i < 12; ++i)
      payload.downloads.push_back(
          rig.download(QStringLiteral("p%1.jpg").arg(i), false, i < 2 ? "text on slide" : "x"));
    rig.queue.outcomes = {payload};
    const auto result =
        rig.run(job(QStringLiteral("https://videos.example/v/1"), QStringLiteral("Untitled")));
    QVERIFY(result.ingested);
    // The text on the slides is read before the ingest step is recorded, so "slides" leads. Only
    // the first five marks are compared; what the later steps do is not the subject here.
    QCOMPARE(names(result).mid(0, 5), (QStringList{"slides+", "ingest+", "transcript~", "gate+", "visual~"}));
    QCOMPARE(result.steps.front().detail, QStringLiteral("read 2 of 12"));
    QCOMPARE(result.displayTitle, QStringLiteral("Post title"));
    QCOMPARE(result.platformDisplayName, QStringLiteral("X"));
    // A count of 0 is a known count and is kept, while counts the metadata leaves unset do not
    // appear. The keys come back sorted, not in the order they were set.
    QCOMPARE(result.stats->keys(), (QStringList{"commentCount", "viewCount"}));
    // The video (kept out) is the primary download; only the first 11 photos of 12 considered.
    QCOMPARE(result.mediaKind, QStringLiteral("video"));
    QCOMPARE(result.contentType, QStringLiteral("carousel"));
    // The post's kind is still video, but its file was not kept, so there is no media id to point
    // to.
    QVERIFY(!result.primaryMediaID);
    QCOMPARE(result.carousel->size(), size_t(11));
    // The position agrees with the place of p0.jpg among the downloads, where the video holds 0.
    QCOMPARE(result.carousel->front().position, 1);
    // Counted by role, so that an upload made for another purpose, such as a thumbnail, would not
    // disturb the number. It must equal the size of the carousel.
    QCOMPARE(
        std::count(rig.server.uploadRoles.begin(), rig.server.uploadRoles.end(), QStringLiteral("primary")),
        11);
    // The QTemporaryDir is still alive at this point and would remove the folder only at the end
    // of the test, so it must have been the job that removed it.
    QVERIFY(!QFileInfo::exists(folder.path()));  // the payload folder is gone
  }

  void anUploadFailureEndsTheIngestStep() {
    Rig rig;
    SelfHostIngestPayload payload;
    payload.metadata.caption = QStringLiteral("kept");
    payload.downloads = {rig.download(QStringLiteral("a.jpg"), false),
                         rig.download(QStringLiteral("b.jpg"), false)};
    rig.queue.outcomes = {payload};
    // Uploads are counted from 0: the first one succeeds as media-0 and the second throws.
    rig.server.failUploadAt = 1;
    const auto result = rig.run(job(QStringLiteral("https://videos.example/v/1")));
    QCOMPARE(names(result).first(), QStringLiteral("ingest-"));
    QCOMPARE(result.steps.front().error, QStringLiteral("upload refused"));
    // The text read from the post survives the failure, but the media does not: one image was
    // already uploaded, yet no carousel with a single slide is reported and the post does not
    // count as ingested.
    QCOMPARE(result.caption, QStringLiteral("kept"));
    QVERIFY(!result.carousel);
    QVERIFY(!result.ingested);
  }

  void theLinkStepAndItsThumbnail() {
    Rig rig;
    rig.ai.available = false;
    // An image address alone is not enough for the link step, which fails with "no metadata", but
    // it is enough for a thumbnail. The two outcomes are independent.
    rig.links.metadata.imageURL = QUrl(QStringLiteral("https://cdn.example/a.jpg"));
    auto result = rig.run(job(QStringLiteral("https://www.news.example/a")));
    QCOMPARE(names(result), (QStringList{"link-", "thumbnail+", "ai~"}));
    QCOMPARE(result.steps.front().error, QStringLiteral("no metadata"));
    QCOMPARE(result.thumbnailMediaID, QStringLiteral("media-0"));
    QCOMPARE(result.sourceHost, QStringLiteral("news.example"));

    // The second run uses the same rig with a page that has text but no image, so there is no
    // thumbnail step. The description of 600 characters is cut to 500, and the job's real title
    // keeps the page title out.
    rig.links.metadata = {};
    rig.links.metadata.htmlTitle = QStringLiteral("Page title");
    rig.links.metadata.description = QString(600, QLatin1Char('d'));
    result = rig.run(job(QStringLiteral("https://news.example/a"), QStringLiteral("A real title")));
    QCOMPARE(names(result), (QStringList{"link+", "ai~"}));
    QVERIFY(!result.displayTitle);
    QCOMPARE(result.previewText->size(), 500);
    QVERIFY(result.previewFromSource);
    QVERIFY(!result.waitsForNetwork());
  }

  // A title a step finds (the page's, the ingested post's, the model's) takes the place only of a
  // title that says nothing, and only when it says something itself: the user's own title (an
  // imported bookmark's) stays, and a title that is the link or its bare host name replaces
  // nothing. "{host}" stands for the link's host.
  void aFoundTitleReplacesOnlyATitleThatSaysNothing_data() {
    QTest::addColumn<QString>("step");  // "link", "ingest", "ai"
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("written");  // empty: none
    // Six title cases for each of three steps give 18 rows. The lambda fills the first column, so
    // a row line adds just the other three, in the order the columns were declared.
    for (const char* step : {"link", "ingest", "ai"}) {
      const auto row = [step](const char* name) -> QTestData& {
        return QTest::newRow(
                   qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step), QLatin1String(name))))
               << QString::fromLatin1(step);
      };
      row("the host, a real title") << "{host}" << "The real title" << "The real title";
      row("untitled, a real title") << "Untitled" << "The real title" << "The real title";
      row("the user's title, a real title") << "Tea notes from the file" << "The real title" << "";
      row("the host, the host") << "{host}" << "{host}" << "";
      row("the host, the host with www.") << "{host}" << "www.{host}" << "";
      row("none, the link") << "" << "https://{host}/a" << "";
    }
  }
  void aFoundTitleReplacesOnlyATitleThatSaysNothing() {
    QFETCH(QString, step);
    QFETCH(QString, current);
    QFETCH(QString, found);
    QFETCH(QString, written);
    // The host decides which steps run: FakeQueue takes videos.example alone, so the other two
    // cases need a different host to stay out of ingestion.
    const QString host =
        step == QLatin1String("ingest") ? QStringLiteral("videos.example") : QStringLiteral("news.example");
    const auto filled = [&host](QString text) { return text.replace(QStringLiteral("{host}"), host); };
    Rig rig;
    // Just one source may offer a title in a row, or the result would not tell which step wrote
    // it. For the AI case the page therefore gives a description, which is something to summarize,
    // and no title.
    rig.ai.available = step == QLatin1String("ai");
    if (step == QLatin1String("link")) rig.links.metadata.htmlTitle = filled(found);
    if (step == QLatin1String("ai")) {
      rig.links.metadata.description = QStringLiteral("What the page is about");
      rig.ai.answer = QStringLiteral(R"({"title":"%1"})").arg(filled(found));
    }
    if (step == QLatin1String("ingest")) {
      SelfHostIngestPayload payload;
      payload.metadata.title = filled(found);
      rig.queue.outcomes = {payload};
    }
    const auto result = rig.run(job(QStringLiteral("https://%1/a").arg(host), filled(current)));
    // An unset title is compared as an empty string, which is how the table writes "none".
    QCOMPARE(result.displayTitle.value_or(QString()), filled(written));
  }

  // A job waits for the network when each step that ran failed for want of an answer: the
  // page's host gave none, or the local AI server is not running.
  void aJobWithoutAnswersWaitsForTheNetwork_data() {
    QTest::addColumn<QString>("page");  // "none": no link; "unanswered", "empty", "ok"
    QTest::addColumn<QString>("ai");    // "off", "unanswered", "refused", "ok"
    QTest::addColumn<bool>("waits");
    // The rows show that one real answer is enough to stop the waiting. A refusal by the AI server
    // and a page with no content both count as answers, although their steps fail.
    QTest::newRow("no page answer, no AI") << "unanswered"
                                           << "off" << true;
    QTest::newRow("no page answer, no AI server") << "unanswered"
                                                  << "unanswered" << true;
    QTest::newRow("no link, no AI server") << "none"
                                           << "unanswered" << true;
    QTest::newRow("no page answer, the AI refused") << "unanswered"
                                                    << "refused" << false;
    QTest::newRow("no page answer, the AI answered") << "unanswered"
                                                     << "ok" << false;
    QTest::newRow("an empty page, no AI server") << "empty"
                                                 << "unanswered" << false;
    QTest::newRow("a page, no AI server") << "ok"
                                          << "unanswered" << false;
    QTest::newRow("no link, the AI refused") << "none"
                                             << "refused" << false;
  }
  void aJobWithoutAnswersWaitsForTheNetwork() {
    QFETCH(QString, page);
    QFETCH(QString, ai);
    QFETCH(bool, waits);
    Rig rig;
    // "empty" and "none" take no branch: the record keeps its defaults. What sets an unanswered
    // page apart from an empty one is the unreachable flag and the error text.
    if (page == QLatin1String("unanswered")) {
      rig.links.metadata.error = QStringLiteral("The host could not be found.");
      rig.links.metadata.unreachable = true;
    } else if (page == QLatin1String("ok")) {
      rig.links.metadata.htmlTitle = QStringLiteral("Page title");
    }
    rig.ai.available = ai != QLatin1String("off");
    rig.ai.failure = ai == QLatin1String("unanswered") ? FakeAI::Failure::unanswered
                     : ai == QLatin1String("refused")  ? FakeAI::Failure::refused
                                                       : FakeAI::Failure::none;
    // Reached in the "ok" rows; in the failing ones generate throws before it gets to the answer.
    rig.ai.answer = QStringLiteral(R"({"tags":["food"],"category":"Food"})");
    SelfHostEnrichmentJob saved =
        job(QStringLiteral("https://news.example/a"), QStringLiteral("A real title"));
    // Without a link, the title is what the AI step still has to work from. A job with neither
    // would skip that step, as theAIStepMerges shows.
    if (page == QLatin1String("none")) saved.url.reset();
    QCOMPARE(rig.run(saved).waitsForNetwork(), waits);
  }

  void theAIStepMerges() {
    Rig rig;
    rig.links.metadata.htmlTitle = QStringLiteral("Page title");
    rig.links.metadata.description = QStringLiteral("From the page");
    rig.ai.answer = QStringLiteral(
        "{\"title\":\"A model title that is longer than eighty characters for sure, and then it goes on and "
        "on\","
        "\"summary\":\"Model summary\",\"tags\":[\"travel\",\"food\",\"Food\"],\"category\":\"Food\"}");
    // "link" is a title that says nothing, so it may be replaced. Both the page and the model
    // offer one, and the model's wins, cut to 80 characters.
    SelfHostEnrichmentJob placeholder = job(QStringLiteral("https://news.example/a"), QStringLiteral("link"));
    placeholder.tags = {QStringLiteral("Travel")};
    auto result = rig.run(placeholder);
    QCOMPARE(names(result).last(), QStringLiteral("ai+"));
    QCOMPARE(result.displayTitle->size(), 80);
    QCOMPARE(result.previewText, QStringLiteral("Model summary"));
    // Tags are merged without regard to case and the first spelling stays: the job's "Travel"
    // absorbs "travel", and "food" absorbs "Food". The job's own tags come first.
    QCOMPARE(result.tags, (QStringList{"Travel", "food"}));
    QCOMPARE(result.category, QStringLiteral("Food"));
    // The model named no entities or resources, yet both fields are set. After a successful AI
    // step, empty means that nothing was found, not that nobody looked.
    QVERIFY(result.entities && result.resources && result.resources->empty());

    SelfHostEnrichmentJob real =
        job(QStringLiteral("https://news.example/a"), QStringLiteral("A real title"));
    // The model still answers with a title and a category, but the job has its own of both, so
    // neither is reported.
    real.hasCategory = true;
    rig.links.metadata = {};
    rig.links.metadata.siteName = QStringLiteral("News");
    result = rig.run(real);
    QVERIFY(!result.displayTitle);
    QVERIFY(!result.category);

    rig.ai.answer = QStringLiteral("no json here");
    result = rig.run(real);
    QCOMPARE(result.steps.back().error, QStringLiteral("The local model did not answer with JSON."));

    // With no link and no title there is no evidence at all: the link step is not even recorded,
    // and the AI step is skipped with its reason.
    SelfHostEnrichmentJob empty;
    empty.id = QStringLiteral("e");
    result = rig.run(empty);
    QCOMPARE(names(result), QStringList{QStringLiteral("ai~")});
    QCOMPARE(result.steps.back().error, QStringLiteral("nothing to summarize"));
  }

  void aPipelineDestroyedWhileAStepWaitsStopsTheJob() {
    Rig rig;
    WaitingLinks links;
    auto pipeline = std::make_unique<EnrichmentPipeline>(
        EnrichmentPipeline::Dependencies{rig.server, links, rig.images, rig.voice, rig.ai, rig.defaults,
                                         []() -> QCoro::Task<bool> { co_return true; },
                                         [] { return static_cast<MediaIngestionQueue*>(nullptr); }});
    // The task starts at once and runs until the fetch waits for the gate, so the job is in the
    // middle of its link step when the pipeline is destroyed.
    auto task = pipeline->process(job(QStringLiteral("https://news.example/a")),
                                  std::make_shared<std::atomic_bool>(false));
    pipeline.reset();
    bool stopped = false;
    // The task and the flag are passed as parameters because a coroutine keeps its parameters in
    // its own frame. Captures would live in the lambda object, a temporary that is gone once this
    // statement ends.
    auto waiting = [](QCoro::Task<SelfHostEnrichmentResult> running, bool& flag) -> QCoro::Task<void> {
      try {
        (void)co_await std::move(running);
      } catch (const EnrichmentStopped&) {
        flag = true;
      }
    }(std::move(task), stopped);
    Q_EMIT links.gate.opened();
    // The job may resume through the event loop after the signal, so the check is repeated while
    // events are processed.
    QTRY_VERIFY(stopped);
    QVERIFY(rig.ai.prompts.isEmpty());
  }
};

// Supplies an application object without a GUI; waitFor, QTRY_VERIFY and resumed coroutines depend
// on its event loop.
QTEST_GUILESS_MAIN(EnrichmentPipelineTest)
#include "EnrichmentPipelineTest.moc"
