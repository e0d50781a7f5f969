// Video saves through the media ingestion of the application as main.cpp composes it, against the
// real mivo-zuvaduv: eleven video links are saved while nothing enriches them, the application
// quits with them waiting, and the next start ingests ten of them one after another (a stand-in
// yt-dlp that fetches a 3 s black, silent clip from a local web host; the real ffmpeg and text
// recognition) and writes each video, its poster and the enrichment back, but writes the one the
// application died in at two earlier starts as failed; then the application quits.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Enrichment/SelfHostEnrichmentWorker.hpp"
#include "Ingest/IngestHostList.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "Shell/AppLifecycle.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Ten ingested at the start, and the one the application died in.
constexpr int kSaves = 11;

QByteArray blackSilentClip(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y",
                                          "-f",           "lavfi",     "-i",    "color=c=black:s=320x240:d=3",
                                          "-f",           "lavfi",     "-i",    "anullsrc=r=44100:cl=mono",
                                          "-t",           "3",         "-c:v",  "libx264",
                                          "-pix_fmt",     "yuv420p",   "-c:a",  "aac",
                                          "-shortest",    path});
  ffmpeg.waitForFinished(60000);
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// yt-dlp as the ingestion runs it: the metadata of a video for --dump-single-json, else the clip
// fetched from `clipURL` into the file the -o template names.
void writeDownloader(const QString& path, const QString& clipURL) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(
      "#!/bin/sh\n"
      "[ \"$1\" = --version ] && { echo 2025.01.01; exit 0; }\n"
      "dump=; out=; link=\n"
      "while [ $# -gt 0 ]; do\n"
      "  case \"$1\" in --dump-single-json) dump=1;; -o) out=\"$2\"; shift;; --) link=\"$2\"; shift;; esac\n"
      "  shift\n"
      "done\n"
      "if [ -n \"$dump\" ]; then\n"
      "  printf '{\"id\":\"black\",\"title\":\"Black clip\",\"ext\":\"mp4\",\"duration\":3,"
      "\"extractor_key\":\"Generic\",\"webpage_url\":\"%s\"}\\n' \"$link\"\n"
      "  exit 0\n"
      "fi\n"
      "file=$(printf '%s' \"$out\" | sed -e 's/%(playlist_index)03d/NA/' -e 's/%(id)s/black/' -e "
      "'s/%(ext)s/mp4/')\n"
      "exec curl -sf -o \"$file\" '" +
      clipURL.toUtf8() + "'\n");
  file.close();
  QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QVariantList serverSaves(DataComposition& app) {
  return await(V2DynamicAPI(app.api()).get(QStringLiteral("bookmarks"),
                                           {{QStringLiteral("limit"), QStringLiteral("50")}}))
      .toList();
}

// The saves whose enrichment has the status `status` ("done", "failed").
int enrichedAs(DataComposition& app, const QString& status) {
  int count = 0;
  for (const QVariant& save : serverSaves(app))
    if (save.toMap().value(QStringLiteral("enrichment")).toMap().value(QStringLiteral("status")).toString() ==
        status)
      ++count;
  return count;
}

}  // namespace

class VideoSaveWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void videoSavesWaitingAtStartAreIngested() {
    QTemporaryDir fixtures;
    const QByteArray clip = blackSilentClip(fixtures.filePath(QStringLiteral("black.mp4")));
    QVERIFY2(clip.size() > 1000, "ffmpeg made no clip");
    FakeHttpServer site([&clip](const RecordedRequest& r) {
      if (r.target == "/black.mp4") return ScriptedAnswer{200, clip, "video/mp4"};
      return ScriptedAnswer{404, "", "text/plain"};
    });
    const QString downloader = fixtures.filePath(QStringLiteral("yt-dlp"));
    writeDownloader(downloader,
                    QString(site.baseURL()).replace(QStringLiteral("/v2"), QStringLiteral("/black.mp4")));

    QTemporaryDir folder;
    QStringList ids;
    ComposedProfile profile = keptProfile(folder);
    profile.configure = [&downloader](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.ytdlpPath"), downloader);
      // Every link names a host of its own: the queue's pacing of one host does not apply.
      defaults.setString(QString::fromLatin1(kIngestHostsKey), QStringLiteral("invalid"));
    };
    {
      // Saved while nothing enriches them: they wait on the server when the application quits.
      ComposedProfile idle = profile;
      idle.compose = [](AppComposition::Options& options) { options.enrichNewSaves = false; };
      RunningApp running(idle);
      QVERIFY(running.serverRunning());
      for (int i = 1; i <= kSaves; ++i)
        ids << await(running.composition->bookmarks().createBookmark(
            QStringLiteral("https://clip-%1.invalid/watch/black").arg(i)));
      QCOMPARE(serverSaves(*running.app).size(), kSaves);
      QCOMPARE(enrichedAs(*running.app, QStringLiteral("done")), 0);
      running.shell->lifecycle().terminate();
    }

    // The next start, its window open, takes them up one after another; the one the application
    // died in at two earlier starts is written as failed, not run a third time.
    const auto configure = profile.configure;
    profile.configure = [&configure, &ids](UserDefaults& defaults) {
      configure(defaults);
      defaults.setString(QString::fromLatin1(kEnrichmentJobInProgressKey),
                         ids.front() + QStringLiteral(" 2"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QTRY_COMPARE_WITH_TIMEOUT(enrichedAs(*running.app, QStringLiteral("done")), kSaves - 1, 480000);
    QTRY_COMPARE(enrichedAs(*running.app, QStringLiteral("failed")), 1);
    for (const QVariant& save : serverSaves(*running.app)) {
      const QVariantMap m = save.toMap();
      QVERIFY(m.value(QStringLiteral("status")).toString() != QLatin1String("processing"));
      if (m.value(QStringLiteral("id")).toString() == ids.front()) {
        QCOMPARE(m.value(QStringLiteral("enrichment")).toMap().value(QStringLiteral("status")).toString(),
                 QStringLiteral("failed"));
        QVERIFY(
            m.value(QStringLiteral("statusReason")).toString().contains(QLatin1String("quit unexpectedly")));
        continue;
      }
      QCOMPARE(m.value(QStringLiteral("mediaKind")).toString(), QStringLiteral("video"));
      QVERIFY2(!m.value(QStringLiteral("thumbnailMediaId")).toString().isEmpty(),
               qPrintable(QString::fromUtf8(QJsonDocument::fromVariant(m).toJson())));
    }
    running.shell->lifecycle().terminate();
    QVERIFY(!running.composition->selfHost().controller().isRunning());
  }
};

QTEST_MAIN(VideoSaveWindowTest)
#include "VideoSaveWindowTest.moc"
