// Enrichment against the real mivo-zuvaduv: saves made on the server are found in its change
// feed and enriched from a local page server (title, description, preview image as an uploaded
// thumbnail), a local chat-completions server answering as LM Studio (summary, tags, resources)
// and stub tools on a private PATH (a voice note transcribed by a stub whisper after a stub
// ffmpeg); the write-back lands on the save, and a page whose image is a file: URL gets no
// thumbnail. A voice note's transcription under way ends when the quit stops it, and one handed
// to the pool outlives its transcriber.
#include <signal.h>

#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "Data/V2DynamicAPI.hpp"
#include "Enrichment/CompanionEnrichmentAI.hpp"
#include "Enrichment/EnrichmentComposition.hpp"
#include "Enrichment/EnrichmentPipeline.hpp"
#include "Enrichment/EnrichmentServerClient.hpp"
#include "Enrichment/LinkMetadata.hpp"
#include "Enrichment/LocalSpeechTranscriber.hpp"
#include "Enrichment/PublicAddress.hpp"
#include "Enrichment/TesseractTextRecognizer.hpp"
#include "Enrichment/VipsImages.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/LocalAIComposition.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Platform/SelfHostTools.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Adds the shell line and the right to execute, without which the file could not be started as a
// tool. The file is closed first, so the body is flushed and no write handle is left open. A
// failed write aborts the run instead of surfacing later as a missing tool.
void writeTool(const QString& path, const QByteArray& body) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write("#!/bin/sh\n" + body);
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The resource has a high confidence but a loopback link, so `savesAreEnrichedAndWrittenBack` can
// see the resource arrive and its link gone.
const QByteArray kAnswer =
    "{\"title\":\"Lisbon in three days\",\"summary\":\"A short trip plan for Lisbon.\","
    "\"tags\":[\"travel\",\"Lisbon\"],\"category\":\"Travel\",\"takeaways\":[\"🚋 Ride - Take tram 28 "
    "early\"],"
    "\"entities\":{\"places\":[\"Lisbon\"]},\"resources\":[{\"type\":\"Place\",\"name\":\"Time Out "
    "Market\",\"confidence\":0.9,"
    "\"url\":\"http://127.0.0.1/private\"}]}";

// The answer travels as a string inside `content`, as chat completions send it, so the client has
// to parse JSON twice: the envelope, then the model's text.
QJsonObject chatAnswer() {
  return {{"choices",
           QJsonArray{QJsonObject{
               {"message", QJsonObject{{"role", "assistant"}, {"content", QString::fromUtf8(kAnswer)}}}}}}};
}

}  // namespace

class EnrichmentEndToEndTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The quit's stop ends a voice note's transcription under way (whisper and its child, instead of
  // the 900 s it may take) and refuses the next one.
  void aTranscriptionUnderWayEndsWhenStopped() {
    Environment env;
    QTemporaryDir bin;
    const QString pids = bin.filePath(QStringLiteral("pids"));
    // The loop runs through the arguments and leaves the last in `$last`. If that is a `.wav` path
    // an empty file is created there, standing in for the converted audio.
    writeTool(bin.filePath(QStringLiteral("ffmpeg")),
              "for last; do :; done\ncase \"$last\" in *.wav) : > \"$last\";; esac\n");
    // Answers `--version` at once. Any other call starts a long-lived child, writes its own
    // process ID and the child's to the file, and waits, so the run lasts until something ends it.
    writeTool(
        bin.filePath(QStringLiteral("whisper-cli")),
        "[ \"$1\" = --version ] && exit 0\nsleep 600 &\necho \"$$ $!\" > '" + pids.toUtf8() + "'\nwait\n");
    QFile modelFile(bin.filePath(QStringLiteral("ggml-tiny.en.bin")));
    QVERIFY(modelFile.open(QIODevice::WriteOnly));
    modelFile.write("model");
    modelFile.close();
    env.defaults->setString(QString::fromLatin1(kWhisperModelPathKey), modelFile.fileName());
    SelfHostToolSearch tools(*env.defaults, SelfHostToolFolders{bin.path(), bin.path(), {}, {}});
    LocalSpeechTranscriber speech(tools, *env.defaults);
    PooledVoiceNoteTranscriber voice(env.pool, speech);
    const QString audio = modelFile.fileName();  // never read: the stand-ins take any file

    // The task starts running when it is made, not when it is awaited, so it can be kept here
    // while the test waits for whisper to appear.
    auto running = voice.transcribe(audio);
    // Waits for content and not just for the file, since the shell creates it empty before `echo`
    // fills it. A fresh `QFileInfo` each time avoids a remembered size.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pids).size() > 0, 10000);
    QFile written(pids);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = written.readAll().trimmed().split(' ');
    // Two IDs, whisper's and its child's; both have to be gone at the end.
    QCOMPARE(ids.size(), 2);
    // Called while the task is still pending. The stop reaches the caller as `ToolRunStopped` when
    // the task is awaited, not as an empty transcript.
    speech.stop();
    QVERIFY_THROWS_EXCEPTION(ToolRunStopped, (void)await(std::move(running)));
    // Signal 0 sends nothing and just asks whether the process exists. The check is repeated
    // because a killed process keeps its ID until its parent, or the system for an orphan, has
    // collected it.
    for (const QByteArray& id : ids) QTRY_VERIFY(::kill(static_cast<pid_t>(id.toInt()), 0) != 0);
    // A stopped transcriber stays stopped: this call throws too, where a run of the stub would
    // have waited on its child.
    QVERIFY_THROWS_EXCEPTION(ToolRunStopped, (void)speech.transcribe(audio));
  }

  // A pool may start or finish a transcription after the application dropped its transcriber and
  // tool search: the transcription handed out holds what it reads.
  void aTranscriptionOutlivesItsTranscriber() {
    Environment env;
    QTemporaryDir bin;
    writeTool(bin.filePath(QStringLiteral("ffmpeg")),
              "for last; do :; done\ncase \"$last\" in *.wav) : > \"$last\";; esac\n");
    // Looks for the path after `-of` and writes the words to that path plus `.txt`, which is where
    // the transcription's text comes from.
    writeTool(bin.filePath(QStringLiteral("whisper-cli")),
              "[ \"$1\" = --version ] && exit 0\n"
              "while [ $# -gt 0 ]; do [ \"$1\" = -of ] && out=\"$2\"; shift; done\n"
              "echo 'words of the note' > \"$out.txt\"\n");
    QFile modelFile(bin.filePath(QStringLiteral("ggml-tiny.en.bin")));
    QVERIFY(modelFile.open(QIODevice::WriteOnly));
    modelFile.write("model");
    modelFile.close();
    env.defaults->setString(QString::fromLatin1(kWhisperModelPathKey), modelFile.fileName());
    // Declared outside the block so that it outlives the tool search and the transcriber, both
    // destroyed at the closing brace.
    std::function<QString()> transcription;
    {
      SelfHostToolSearch tools(*env.defaults, SelfHostToolFolders{bin.path(), bin.path(), {}, {}});
      LocalSpeechTranscriber speech(tools, *env.defaults);
      // The tools are found while the search lives (its end stops the probes); the transcription
      // reads the answers it remembered.
      QCOMPARE(speech.engineName(), QStringLiteral("whisper"));
      QVERIFY(tools.resolve(SelfHostTool::ffmpeg));
      // Only prepares the work. The tools run when the function is called below, after their
      // owners are gone.
      transcription = speech.transcription(modelFile.fileName());
    }
    // The stub's `echo` ends its text with a line break, which must not be part of the result.
    QCOMPARE(transcription(), QStringLiteral("words of the note"));
  }

  // LM Studio's server not running is no answer (the job waits for it), one that answers with an
  // error is a refusal.
  void anAIServerNotRunningGivesNoAnswer() {
    const ClosedPort closed;  // nothing accepts there
    const quint16 closedPort = closed.port();
    // Accepts the connection and answers each request with status 500, so there is an answer,
    // though a bad one.
    FakeHttpServer failing(
        [](const RecordedRequest&) { return ScriptedAnswer(500, "{}", "application/json"); });
    // Each pair holds a base address and whether the failure should count as no answer. Cutting
    // the last two characters off the fake server's address leaves it ending in a slash, ready for
    // `v1`.
    for (const auto& [base, unanswered] :
         {std::pair{QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort), true},
          std::pair{failing.baseURL().chopped(2) + QStringLiteral("v1"), false}}) {
      // Made anew for each address, so the settings of the first round cannot reach the second.
      Environment env;
      env.defaults->setString(QStringLiteral("localAI.companionProvider"), QStringLiteral("lmStudio"));
      env.defaults->setString(QStringLiteral("localAI.lmStudioBaseURL"), base);
      env.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("stub-model"));
      LocalAIComposition localAI(*env.defaults);
      CompanionEnrichmentAI ai(localAI.companion(), *env.defaults);
      // Two flags instead of one, so a call that throws nothing is noticed too: both stay false,
      // and one of the comparisons below fails in either round.
      bool sawNoAnswer = false, sawRefusal = false;
      try {
        await(ai.generate(QStringLiteral("system"), QStringLiteral("prompt"), 0.2));
      } catch (const SelfHostUnansweredError&) {
        sawNoAnswer = true;
      } catch (const std::exception&) {
        sawRefusal = true;
      }
      QCOMPARE(sawNoAnswer, unanswered);
      QCOMPARE(sawRefusal, !unanswered);
    }
  }

  // Runs the whole chain with the real server in the middle. The saves are made first, the worker
  // then finds them by itself, and the results are read back through the API and not from the
  // worker.
  void savesAreEnrichedAndWrittenBack() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Environment env;
    env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);

    // Wider than the 1280 pixels a thumbnail may have, so the image has to be scaled, by 0.8 to
    // 1280 × 720.
    QImage cover(1600, 900, QImage::Format_RGB32);
    cover.fill(QColor(200, 40, 40));
    const QByteArray png = pngBytes(cover);
    // `/trip` names its image by a relative path, which has to be resolved against the page before
    // `/cover.png` is asked for. Its `<title>` differs from `og:title`, so a mix-up would be
    // visible.
    FakeHttpServer pages([&png](const RecordedRequest& request) {
      if (request.target == "/trip")
        return ScriptedAnswer(
            200,
            "<html><head><title>ignored</title><meta property=\"og:title\" content=\"Lisbon trip\">"
            "<meta property=\"og:description\" content=\"Three days &amp; two nights.\">"
            "<meta property=\"og:image\" content=\"/cover.png\"></head></html>",
            "text/html");
      // The image is a file on this machine; the page's other data must still be used.
      if (request.target == "/local")
        return ScriptedAnswer(200,
                              "<meta property=\"og:title\" content=\"Local\"><meta property=\"og:image\" "
                              "content=\"file:///etc/passwd\">",
                              "text/html");
      if (request.target == "/cover.png") return ScriptedAnswer(200, png, "image/png");
      return ScriptedAnswer(404, "", "text/html");
    });
    // Counts the chat requests alone; other requests to the model server leave it as it is.
    int chats = 0;
    FakeHttpServer model([&chats](const RecordedRequest& request) {
      if (request.target.endsWith("/chat/completions")) {
        ++chats;
        return ScriptedAnswer(200, QJsonDocument(chatAnswer()).toJson(), "application/json");
      }
      // Anything but a chat gets the model list, and its one entry carries the name put into the
      // settings below.
      return ScriptedAnswer(200, "{\"data\":[{\"id\":\"stub-model\"}]}", "application/json");
    });
    // Ends in a slash, so adding `trip` gives the target `/trip` that the page server looks for.
    const QString pageBase = pages.baseURL().chopped(2);

    // Stub tools on a private PATH and a model file for whisper.
    QTemporaryDir bin;
    writeTool(bin.filePath(QStringLiteral("ffmpeg")),
              "for last; do :; done\ncase \"$last\" in *.wav) : > \"$last\";; esac\n");
    // Writes the transcript, without a line break at its end, when an output path was given; a
    // call without `-of` writes no file.
    writeTool(bin.filePath(QStringLiteral("whisper-cli")),
              "while [ $# -gt 0 ]; do if [ \"$1\" = -of ]; then out=\"$2\"; fi; shift; done\n"
              "[ -n \"$out\" ] && printf 'hello from the voice note' > \"$out.txt\"\n");
    QFile modelFile(bin.filePath(QStringLiteral("ggml-tiny.en.bin")));
    QVERIFY(modelFile.open(QIODevice::WriteOnly));
    modelFile.write("model");
    modelFile.close();
    env.defaults->setString(QString::fromLatin1(kWhisperModelPathKey), modelFile.fileName());
    env.defaults->setString(QStringLiteral("localAI.companionProvider"), QStringLiteral("lmStudio"));
    env.defaults->setString(QStringLiteral("localAI.lmStudioBaseURL"),
                            model.baseURL().chopped(2) + QStringLiteral("v1"));
    env.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("stub-model"));

    SelfHostToolSearch tools(*env.defaults, SelfHostToolFolders{bin.path(), bin.path(), {}, {}});
    QNetworkAccessManager network;
    // The page server listens on loopback, so the address check lets that through besides public
    // addresses. The parser's check on resource links is separate, and still refuses the loopback
    // link in the model's answer.
    CheckedWebFetch web(network, {},
                        [](const QHostAddress& a) { return a.isLoopback() || isPublicAddress(a); });
    const auto recognizer = std::make_shared<TesseractTextRecognizer>();
    LocalSpeechTranscriber speech(tools, *env.defaults);
    // From here on the objects hold references to those made before them, as `VipsImages` does to
    // the pool and the fetch. Keep the order: locals are destroyed in reverse, so each user goes
    // before what it uses.
    EnrichmentServerClient serverClient(*env.client);
    LinkMetadataFetcher links(web);
    VipsImages images(env.pool, web, recognizer);
    PooledVoiceNoteTranscriber voice(env.pool, speech);
    LocalAIComposition localAI(*env.defaults);
    CompanionEnrichmentAI ai(localAI.companion(), *env.defaults);
    EnrichmentPipeline pipeline({serverClient, links, images, voice, ai, *env.defaults, {}, {}});
    TimerEnrichmentClock clock;
    SelfHostEnrichmentWorker worker({serverClient, pipeline, clock, *env.defaults, [] { return true; }, {}});
    // Connected before the worker starts, so an early write is not missed.
    QSignalSpy wrote(&worker, &SelfHostEnrichmentWorker::enrichmentDidWrite);

    V2DynamicAPI api(*env.client);
    // Writes straight to the server as another client would, so the worker is not told about the
    // saves.
    const auto create = [&env](QVariantMap body) {
      QCOMPARE(
          await(env.client->performCoreMutation(QStringLiteral("POST"), QStringLiteral("bookmarks"), body)),
          MivoCore::FfiMutationOutcome::applied);
    };
    create({{"url", pageBase + QStringLiteral("trip")}, {"displayTitle", "Untitled"}});
    create({{"url", pageBase + QStringLiteral("local")}});
    // Plain letters instead of audio are enough, because the stub tools do not decode their input.
    // The upload comes first, since the save below needs the ID it returns.
    const QString voiceMedia =
        await(V2MediaUploadAPI(*env.client)
                  .upload(QByteArray(2048, 'a'), QStringLiteral("audio/mp4"), V2MediaUploadAPI::Role::voice));
    create({{"type", "voice_note"},
            {"mediaKind", "audio"},
            {"primaryMediaId", voiceMedia},
            {"displayTitle", "Voice note"}});

    worker.start();
    const auto bookmarks = [&api] {
      return await(api.get(QStringLiteral("bookmarks"), {{QStringLiteral("limit"), QStringLiteral("20")}}))
          .toList();
    };
    // Asks the server anew at each call and counts the saves it reports as done, so a result the
    // worker has but did not write back does not count.
    const auto enriched = [&bookmarks] {
      int done = 0;
      for (const QVariant& b : bookmarks())
        if (b.toMap().value("enrichment").toMap().value("status").toString() == QLatin1String("done")) ++done;
      return done;
    };
    // All three must finish, also the page whose image cannot be used. The wait is long because
    // pages, tools and model answers are worked through in the meantime.
    QTRY_COMPARE_WITH_TIMEOUT(enriched(), 3, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(wrote.count() >= 1, 10000);

    QVariantMap trip, local, note;
    // Told apart by the end of the URL or by the media ID, so the order of the list does not
    // matter.
    for (const QVariant& b : bookmarks()) {
      const QVariantMap m = b.toMap();
      if (m.value("url").toString().endsWith(QLatin1String("/trip"))) trip = m;
      if (m.value("url").toString().endsWith(QLatin1String("/local"))) local = m;
      if (m.value("primaryMediaId").toString() == voiceMedia) note = m;
    }
    // The model's title wins over both the page's "Lisbon trip" and the saved "Untitled"; in the
    // same way its summary takes the place of the page's description.
    QCOMPARE(trip.value("displayTitle").toString(), QStringLiteral("Lisbon in three days"));
    QCOMPARE(trip.value("previewText").toString(), QStringLiteral("A short trip plan for Lisbon."));
    QCOMPARE(trip.value("status").toString(), QStringLiteral("ready"));
    // The host alone, without the port that the page's URL carries.
    QCOMPARE(trip.value("sourceHost").toString(), QStringLiteral("127.0.0.1"));
    QVERIFY(!trip.value("thumbnailMediaId").toString().isEmpty());
    QCOMPARE(trip.value("category").toString(), QStringLiteral("Travel"));
    const QVariantList resources = trip.value("resources").toList();
    QCOMPARE(resources.size(), 1);
    QVERIFY(!resources.first().toMap().contains("url"));  // a loopback link is never kept
    // The `file:` image leaves the save without a thumbnail but does not make it fail: it is among
    // the three counted as done.
    QVERIFY(local.value("thumbnailMediaId").toString().isEmpty());
    QCOMPARE(note.value("details").toMap().value("extractedText").toString(),
             QStringLiteral("hello from the voice note"));
    // At least one chat for each of the three saves; more are allowed, so a repeated request does
    // not fail the test.
    QVERIFY(chats >= 3);
    // Stopped while the pipeline, clock and server client it refers to are still alive.
    worker.stop();
  }
};

QTEST_MAIN(EnrichmentEndToEndTest)
#include "EnrichmentEndToEndTest.moc"
