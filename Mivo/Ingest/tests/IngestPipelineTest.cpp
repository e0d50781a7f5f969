// The ingest pipeline with the real yt-dlp, ffmpeg and tesseract on a test video made by ffmpeg
// (a frame with rendered text, a tone) served from this machine, and stub scripts standing in
// for whisper and for a failing downloader: the payload (download, transcript and its engine,
// frame text, poster, the owner-only working folder), the speech fallback, failure texts that
// drop signed query strings, the cookie retry, and the queue's pacing of one host on a fake
// clock, with the waits its end ends.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Enrichment/TesseractTextRecognizer.hpp"
#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/IngestFailures.hpp"
#include "Ingest/IngestPipeline.hpp"
#include "Ingest/IngestQueueService.hpp"
#include "Ingest/SelfHostIngestQueue.hpp"
#include "Platform/SelfHostTools.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::ingest;
using mivo::testing::await;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

void writeScript(const QString& path, const QByteArray& body) {
  QVERIFY(!mivo::testing::writeExecutable(path, "#!/bin/sh\n" + body).isEmpty());
}

int modeOf(const QString& path) {
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// The tools of one test: the system's yt-dlp and ffmpeg, with a folder of stubs searched first.
struct Toolbox {
  QTemporaryDir dir;
  QString bin = dir.filePath("bin");
  UserDefaults defaults{dir.filePath("d.ini")};
  std::unique_ptr<SelfHostToolSearch> search;
  QThreadPool pool;
  std::unique_ptr<IngestTools> tools;
  std::optional<QString> browser;
  std::unique_ptr<YtdlpRuns> ytdlp;
  std::unique_ptr<IngestMedia> media;
  QNetworkAccessManager network;
  std::optional<WhisperModelLocation> model;
  QStringList spoken;  // what the fake speech recogniser was asked
  std::unique_ptr<IngestPipeline> pipeline;

  Toolbox() {
    QDir().mkpath(bin);
    QDir().mkpath(dir.filePath("tmp"));
    SelfHostToolFolders folders{dir.path(), bin + QStringLiteral(":/usr/bin:/bin"), dir.filePath("updated"),
                                dir.filePath("bundled")};
    search = std::make_unique<SelfHostToolSearch>(defaults, folders,
                                                  [](const QString&, const QStringList&) { return true; });
    pool.setMaxThreadCount(2);
    tools = std::make_unique<IngestTools>(*search, pool);
    ytdlp = std::make_unique<YtdlpRuns>(YtdlpRuns::Dependencies{
        *tools, ingestCookieFilePath(dir.path()), [this] { return browser; },
        // The test video is served from this machine.
        [](const mivo_base::address::Address& a) {
          return a == mivo_base::address::Address::v4(127, 0, 0, 1) || mivo_base::address::is_public(a);
        }});
    media = std::make_unique<IngestMedia>(*tools, [] { return std::make_unique<TesseractTextRecognizer>(); });
    pipeline = std::make_unique<IngestPipeline>(
        IngestPipelineDependencies{*tools,
                                   *ytdlp,
                                   *media,
                                   network,
                                   defaults,
                                   [this] { return model; },
                                   [this](QString wav) -> QCoro::Task<QString> {
                                     spoken.append(wav);
                                     co_return QStringLiteral("  words the recogniser heard  ");
                                   },
                                   defaultMediaFetchPolicy(),
                                   {},
                                   {},
                                   dir.filePath("tmp")});
  }
  QStringList workingFolders() const {
    return QDir(dir.filePath("tmp")).entryList({"mivo-ingest-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
};

QByteArray makeTestVideo(const QString& path) {
  // One filter argument: the text drawn in the middle of the picture.
  const QString caption = QStringLiteral(
      "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='MIVO INGEST "
      "TEST':fontsize=48:fontcolor=black:x=(w-tw)/2:y=(h-th)/2");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",
                          "-f",           "lavfi",     "-i",    "color=c=white:s=640x360:d=4",
                          "-f",           "lavfi",     "-i",    "sine=frequency=440:duration=4",
                          "-vf",          caption,     "-c:v",  "libx264",
                          "-pix_fmt",     "yuv420p",   "-c:a",  "aac",
                          "-shortest",    path});
  ffmpeg.waitForFinished(120000);
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

}  // namespace

class IngestPipelineTest : public QObject {
  Q_OBJECT

  QTemporaryDir fixtures_;
  QByteArray video_;

 private Q_SLOTS:
  void initTestCase() {
    video_ = makeTestVideo(fixtures_.filePath("clip.mp4"));
    QVERIFY2(video_.size() > 1000, "ffmpeg made no test video");
  }

  void aVideoLinkBecomesMediaTranscriptAndFrameText() {
    FakeHttpServer site([this](const RecordedRequest& r) {
      if (r.target.startsWith("/clip.mp4")) return ScriptedAnswer{200, video_, "video/mp4"};
      return ScriptedAnswer{404, "", "text/plain"};
    });
    Toolbox box;
    // whisper-cli writes the text file named by -of.
    writeScript(box.bin + "/whisper-cli",
                "while [ $# -gt 0 ]; do if [ \"$1\" = -of ]; then out=\"$2\"; fi; shift; done\n"
                "printf '  hello from whisper  \\n' > \"$out.txt\"\n");
    box.model = WhisperModelLocation{box.dir.filePath("ggml-tiny.en.bin"),
                                     WhisperModelLocation::Source::override, "tiny.en", 1};
    const QUrl link(QString(site.baseURL()).replace("/v2", "/clip.mp4"));
    const ingest::SelfHostIngestPayload payload = await(box.pipeline->ingestLink(link));
    QVERIFY(payload.metadata.isVideo);
    QCOMPARE(payload.metadata.extractorKey, QStringLiteral("Generic"));
    QCOMPARE(payload.downloads.size(), std::size_t{1});
    QCOMPARE(payload.downloads[0].mimeType, QStringLiteral("video/mp4"));
    QCOMPARE(payload.downloads[0].sizeBytes, video_.size());
    QVERIFY(QFileInfo(payload.downloads[0].path).absolutePath() == payload.directory);
    QVERIFY(QFileInfo(payload.directory).fileName().startsWith("mivo-ingest-"));
    QCOMPARE(modeOf(payload.directory), 0700);
    QCOMPARE(payload.transcript, QStringLiteral("hello from whisper"));
    QCOMPARE(payload.transcriptEngine, QStringLiteral("whisper tiny.en"));
    QVERIFY(QFile::exists(QDir(payload.directory).filePath("audio.wav")));
    QVERIFY2(payload.frameText && payload.frameText->contains("MIVO INGEST TEST"),
             qPrintable(payload.frameText.value_or("<none>")));
    QVERIFY(payload.posterJPEG && payload.posterJPEG->startsWith("\xff\xd8"));
    QVERIFY(box.spoken.isEmpty());
    // Keyframes of the downloaded video: evenly spaced, named by position, JPEG.
    const auto frames = await(box.media->extractKeyframes(payload.downloads[0].path, 2, payload.directory));
    QCOMPARE(frames.size(), std::size_t{2});
    QCOMPARE(frames[0].timestampMs, 1000);
    QCOMPARE(frames[1].timestampMs, 3000);
    QCOMPARE(QFileInfo(frames[1].path).fileName(), QStringLiteral("frame-2.jpg"));
    QVERIFY(await(box.media->extractKeyframes(payload.downloads[0].path, 0, payload.directory)).empty());
    QDir(payload.directory).removeRecursively();

    // Without a whisper model the recogniser gives the transcript.
    box.model.reset();
    const ingest::SelfHostIngestPayload spoken = await(box.pipeline->ingestLink(link));
    QCOMPARE(spoken.transcript, QStringLiteral("words the recogniser heard"));
    QCOMPARE(spoken.transcriptEngine, QStringLiteral("pocketsphinx"));
    QCOMPARE(box.spoken.size(), 1);
    QDir(spoken.directory).removeRecursively();
  }

  void failuresReachTheUserWithoutSignedAddresses() {
    Toolbox box;
    // A downloader that cannot read the link, quoting a signed address in its error.
    writeScript(
        box.bin + "/yt-dlp",
        "echo 'ERROR: [generic] Unsupported URL: https://cdn.example/v.mp4?sig=SECRET&exp=1' >&2\nexit 1\n");
    const QUrl link("https://www.youtube.com/watch?v=abc");
    try {
      await(box.pipeline->ingestLink(link));
      QFAIL("the ingest succeeded");
    } catch (const std::exception& e) {
      const QString message = userMessage(e, false);
      QCOMPARE(message, QStringLiteral("yt-dlp does not know this link. (ERROR: [generic] Unsupported URL: "
                                       "https://cdn.example)"));
      QVERIFY(!isRetryableFailure(e, false));
    }
    QVERIFY(box.workingFolders().isEmpty());

    // A probe that answers but a download that gives nothing: no working folder is left.
    writeScript(box.bin + "/yt-dlp",
                "for a in \"$@\"; do if [ \"$a\" = --dump-single-json ]; then echo '{\"ext\":\"mp4\"}'; exit "
                "0; fi; done\n"
                "echo 'ERROR: HTTP Error 429: Too Many Requests' >&2\nexit 1\n");
    try {
      await(box.pipeline->ingestLink(link));
      QFAIL("the ingest succeeded");
    } catch (const std::exception& e) {
      QCOMPARE(userMessage(e, false),
               QStringLiteral("Rate limited — the platform is asking Mivo to slow down. "
                              "(ERROR: HTTP Error 429: Too Many Requests)"));
      QVERIFY(isRetryableFailure(e, false));
    }
    QVERIFY(box.workingFolders().isEmpty());

    // Links other than http and https never reach the downloader.
    QVERIFY_THROWS_EXCEPTION(SelfHostToolError,
                             await(box.pipeline->probeMetadata(QUrl("file:///etc/passwd"))));
  }

  // Every connection of the downloader goes through the run's egress proxy, which judges a name by
  // the address it resolves to: a page on this machine, by address or by a name for it, is never
  // reached, and the proxy of the environment does not take the connection past the check.
  void theDownloaderReachesPublicAddressesOnly() {
    Toolbox box;
    FakeHttpServer inside([](const RecordedRequest&) { return ScriptedAnswer(200, "secret", "text/plain"); });
    const QByteArray port = QByteArray::number(QUrl(inside.baseURL()).port());
    writeScript(box.bin + "/yt-dlp",
                "proxy=''\n"
                "while [ $# -gt 0 ]; do [ \"$1\" = --proxy ] && proxy=\"$2\"; shift; done\n"
                "for host in 127.0.0.1 localhost 127.1 2130706433; do\n"
                "  printf '%s ' $(curl -s --max-time 20 --proxy \"$proxy\" -o /dev/null -w '%{http_code}' "
                "\"http://$host:" +
                    port +
                    "/\")\n"
                    "done\n"
                    "printf 'env:%s' \"${http_proxy:-none}\"\n");
    qputenv("http_proxy", "http://127.0.0.1:9/");
    YtdlpRuns strict(YtdlpRuns::Dependencies{*box.tools, ingestCookieFilePath(box.dir.path()), {}});
    const ToolRunResult run =
        await(strict.run({QStringLiteral("--"), QStringLiteral("https://x.example/v")}, 60));
    qunsetenv("http_proxy");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.stdoutBytes.trimmed(), QByteArray("403 403 403 403 env:none"));
    QVERIFY(inside.requests.isEmpty());
  }

  void aLoginFailureIsRetriedOnceWithBrowserCookies() {
    Toolbox box;
    const QString log = box.dir.filePath("calls");
    writeScript(box.bin + "/yt-dlp",
                "echo \"$*\" >> '" + log.toUtf8() +
                    "'\ncase \"$*\" in *--cookies-from-browser*) echo '{\"title\":\"ok\"}'; exit 0;; esac\n"
                    "echo 'ERROR: Sign in to confirm you are not a bot' >&2\nexit 1\n");
    box.browser = QStringLiteral("firefox");
    const auto metadata = await(box.pipeline->probeMetadata(QUrl("https://www.youtube.com/watch?v=abc")));
    QCOMPARE(metadata.title, QStringLiteral("ok"));
    QFile calls(log);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = calls.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    // Each run goes through an egress proxy of its own on loopback.
    for (QByteArray& line : lines) {
      QVERIFY2(line.startsWith("--proxy http://127.0.0.1:"), line.constData());
      line = line.mid(line.indexOf(' ', 8) + 1);
    }
    QVERIFY(
        lines[0].startsWith("--ignore-config --no-warnings --no-progress --no-colors --socket-timeout 20 "
                            "--retries 2 --ignore-errors"));
    // The retry is the first run with the browser's option before the end of the options.
    const QByteArray link = "-- https://www.youtube.com/watch?v=abc";
    QVERIFY(lines[0].endsWith(link));
    QByteArray retried = lines[0];
    retried.insert(retried.size() - link.size(), "--cookies-from-browser firefox ");
    QCOMPARE(lines[1], retried);
    // With a saved login the cookie file travels instead and nothing is repeated.
    writeNetscapeCookieFile({{".youtube.com", true, "/", true, std::nullopt, "SID", "x", true}},
                            ingestCookieFilePath(box.dir.path()), 0);
    QVERIFY(await(box.ytdlp->baseArguments()).contains("--cookies"));
    QVERIFY(box.ytdlp->browserCookieArguments().isEmpty());
  }

  void oneHostIsPacedFiveSecondsApart() {
    double now = 100;
    QList<double> sleeps;
    SelfHostIngestQueue queue(IngestClock{[&] { return now; },
                                          [&](double s, const std::function<void()>& passed) {
                                            sleeps.append(s);
                                            now += s;
                                            passed();
                                            return std::make_unique<QObject>();
                                          }});
    QList<std::pair<QString, double>> started;
    auto job = [&](const char* host, double takes, bool fails) {
      return queue.enqueueIngest(host, [&, host, takes, fails]() -> QCoro::Task<void> {
        started.append({QString::fromLatin1(host), now});
        now += takes;
        if (fails) throw std::runtime_error("failed");
        co_return;
      });
    };
    auto a = job("a.example", 2, true);
    auto b = job("a.example", 1, false);
    auto c = job("b.example", 1, false);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(std::move(a)));
    await(std::move(b));
    await(std::move(c));
    QCOMPARE(started.size(), 3);
    QCOMPARE(started[0].second, 100.0);
    QCOMPARE(started[1].second, 107.0);  // 5 s after the failed job ended at 102
    QCOMPARE(started[2].second, 108.0);  // another host: no wait, but after the job before it
    QCOMPARE(sleeps, QList<double>{5.0});
    // The 65th host drops every entry older than 20 s.
    for (int i = 0; i < 64; ++i) queue.markHostFinished(QStringLiteral("h%1").arg(i));
    now += 30;
    queue.markHostFinished("late.example");
    QCOMPARE(queue.recordedHosts(), 1);
    QCOMPARE(queue.hostPacingDelay("late.example"), 5.0);
    QCOMPARE(queue.hostPacingDelay("never.example"), 0.0);
  }

  // No event loop may follow the queue's end (the application quits): a job in its pacing delay
  // and one waiting its turn behind it end with the queue, without running.
  void theQueuesEndEndsItsWaits() {
    double now = 100;
    int timers = 0;
    auto queue = std::make_unique<SelfHostIngestQueue>(IngestClock{[&] { return now; },
                                                                   [&](double, const std::function<void()>&) {
                                                                     ++timers;  // never passes
                                                                     return std::make_unique<QObject>();
                                                                   }});
    QStringList ran;
    auto job = [&](const char* host) {
      return queue->enqueueIngest(host, [&ran, host]() -> QCoro::Task<void> {
        ran << QString::fromLatin1(host);
        co_return;
      });
    };
    await(job("a.example"));
    auto paced = job("a.example");
    auto behind = job("b.example");
    QTRY_COMPARE(timers, 1);
    QVERIFY(!paced.isReady());
    QVERIFY(!behind.isReady());
    queue.reset();
    QVERIFY(paced.isReady());
    QVERIFY(behind.isReady());
    QCOMPARE(ran, QStringList{QStringLiteral("a.example")});
  }
};

QTEST_MAIN(IngestPipelineTest)
#include "IngestPipelineTest.moc"
