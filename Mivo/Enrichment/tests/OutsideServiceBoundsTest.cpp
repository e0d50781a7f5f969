// Every request of the application outside the v2 request layer against a stand-in that never
// ends its body (or announces a length past the cap): metadata lookups, the music service, the
// backup destination, sign-in, the social sites, the AI endpoint, the model and media downloads.
// Each stops with its own sentence, and the stand-in writes no more than the request's cap and
// what the sockets buffer.
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "Backup/GoogleDriveBackupSink.hpp"
#include "Backup/GoogleDriveConnection.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/tests/TestSupport.hpp"
#include "External/ExternalHosts.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/MacSpotifyPlaybackService.hpp"
#include "External/WebAuthSession.hpp"
#include "Ingest/InstagramWebGraph.hpp"
#include "Ingest/MediaFetch.hpp"
#include "Ingest/TwitterSyndication.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/Models/HttpModelFileDownloader.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/RestIdentityService.hpp"
#include "Shell/VornitQRSignInService.hpp"
#include "mivo_base/answer_budget.hpp"

using namespace mivo;
using namespace mivo::testing;
using namespace mivo_base::answer_budget;

namespace {

// What the social fetches log while they give nothing; one capture at a time.
class LogCapture {
 public:
  // Installing a handler returns the one before it, which is kept for the destructor to put back.
  // While a capture lives, messages are collected here and are not passed on to that earlier
  // handler.
  LogCapture() : previous_(qInstallMessageHandler(&LogCapture::keep)) { current_ = this; }
  ~LogCapture() {
    // The old handler goes back first, so that no message reaches keep() through a capture that is
    // being destroyed.
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  // A copy would restore the handler and clear current_ a second time, cutting off a capture still
  // in use.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  QString text() const { return lines_.join(QLatin1Char('\n')); }

 private:
  // Qt takes a plain function pointer with no user data, so the handler is static and finds its
  // object through current_. Messages of all levels and categories are kept.
  static void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (current_) current_->lines_.append(message);
  }
  static inline LogCapture* current_ = nullptr;
  QtMessageHandler previous_;
  QStringList lines_;
};

// Fills the place of the browser sign-in that the Spotify service requires. It reports a
// cancellation at once, so a road that came to sign-in would not wait for a user.
struct NoSignIn : WebAuthenticationSession {
  QCoro::Task<Result> authenticate(QUrl, QString) override { co_return Result{Outcome::cancelled, {}}; }
};

// Turns a failure into text that can be compared. If nothing is thrown, the marker returned
// matches none of the expected sentences, so a request that wrongly succeeds fails its road.
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return QStringLiteral("<no failure>");
}

// A stand-in's answer with a length announced far past every cap, whose body then never ends.
ScriptedAnswer announcedEndless() {
  // The announced length is 10737418240 bytes, 10 GiB, so a client that reads the header can
  // refuse before it takes any of the body.
  ScriptedAnswer answer = ScriptedAnswer::endlessBody("x");
  answer.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("10737418240")));
  return answer;
}

// An endless stream of short lines, none of them past the line cap.
ScriptedAnswer endlessLines() {
  // Lines that begin with a colon are comments in an event stream, so this one carries no content
  // and never finishes. Each filler block is 5000 lines of 13 bytes, 65000 bytes in all, while a
  // single line stays tiny; only a limit on the whole stream can stop it.
  ScriptedAnswer answer = ScriptedAnswer::endlessBody(": open\n");
  answer.contentType = "text/event-stream";
  answer.filler = QByteArray(": keep-alive\n").repeated(5000);
  return answer;
}

struct Road {
  const char* name;
  // The stand-in's answer to each request (an endless body unless the road says otherwise).
  std::function<ScriptedAnswer(const RecordedRequest&)> answer;
  // Runs the request against the origin; what it failed with.
  std::function<QString(Environment&, const QString& origin, const QTemporaryDir& dir)> run;
  // Looked for as a part of the text that run returns, so a row may give only the fixed part of a
  // sentence or log line.
  QString failure;
  // In bytes. Zero is for roads that should stop without needing any of the body, because of an
  // announced length or because the answer is a redirect.
  std::uint64_t cap;
};

// The body opens like valid JSON and never closes, so a client that waits for the whole document
// before parsing would wait forever.
ScriptedAnswer endless(const RecordedRequest&) { return ScriptedAnswer::endlessBody("{\"data\":["); }

}  // namespace

class OutsideServiceBoundsTest : public QObject {
  Q_OBJECT

 private slots:
  // The social fetches report their reason as a log line of this category. Unless its info level
  // is switched on, LogCapture could come back empty and those roads would have nothing to
  // compare.
  void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("mivo.SocialExtraction.info=true")); }

  void everyOutsideRequestStopsAnEndlessBody() {
    // The common end of several sentences. Each road puts the name of its own service in front,
    // which shows that the error came from the expected client.
    const QString largerAnswer = QStringLiteral("larger answer than Mivo accepts");
    const QString lmStudio = QStringLiteral("LM Studio sent more than Mivo can safely process.");
    // The sentence states the expected size in plain bytes, so 1 << 20 appears as 1048576.
    const auto modelFile = [](qint64 size) {
      return QStringLiteral(
                 "The server sent more of \u201cmodel.bin\u201d than its %1 bytes; Mivo stopped the "
                 "transfer.")
          .arg(size);
    };
    const std::vector<Road> roads{
        {"a metadata lookup", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           ExternalMetadataService service({*env.defaults, *env.secrets, env.identity, env.pool});
           return failureOf([&] {
             await(service.fetchJSON(QNetworkRequest(QUrl(origin + QStringLiteral("/3/movie/1")))));
           });
         },
         QStringLiteral("The provider sent a larger answer than Mivo accepts for this lookup; Mivo stopped "
                        "reading it."),
         kProviderLookup},
        {"a Spotify player command", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           env.defaults->setString(QString::fromLatin1(ExternalHosts::kSpotifyAPIKey), origin);
           V2DynamicAPI api(*env.client);
           ExternalMetadataService lookup({*env.defaults, *env.secrets, env.identity, env.pool});
           NoSignIn auth;
           MacSpotifyPlaybackService spotify({*env.defaults, api, lookup, env.keychain, env.pool, auth,
                                              [](unsigned char*, std::size_t) { return true; }});
           // Stores credentials that run out an hour from now, so the road is about the player
           // command and not about renewing an access token.
           spotify.storeCredentials(SpotifyCredentials{QStringLiteral("access"), QStringLiteral("refresh"),
                                                       referenceNow() + 3600});
           // Kept outside failureOf, so that an error while loading is not mistaken for the
           // failure of the play command.
           await(spotify.load());
           return failureOf([&] { await(spotify.play(QStringLiteral("4uLU6hMCjMI75M1A2tKUQC"))); });
         },
         QStringLiteral("Spotify sent a ") + largerAnswer, kAcknowledgement},
        {"the Google Drive listing", endless,
         [](Environment&, const QString& origin, const QTemporaryDir&) {
           QNetworkAccessManager network;
           GoogleDriveBackupSink::Options options;
           options.apiBase = QUrl(origin);
           GoogleDriveBackupSink sink(
               network, []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, options);
           return failureOf([&] { await(sink.list()); });
         },
         QString::fromUtf8(kGoogleAnswerTooLarge), listing(1000)},
        {"a Google Drive download, to its listed size",
         [](const RecordedRequest& request) {
           // The road needs two answers. The request with alt=media is for the content and never
           // ends; any other request gets a complete listing, without which the sink would not
           // know the file.
           if (request.target.contains("alt=media")) return ScriptedAnswer::endlessBody("chunk");
           // The listed size, 4096, is where this road's cap comes from: the download is held to
           // what the listing said and not to a general limit.
           return ScriptedAnswer(200, R"({"files":[{"id":"f1","name":"keyinfo.json","size":"4096"}]})");
         },
         [](Environment&, const QString& origin, const QTemporaryDir& dir) {
           QNetworkAccessManager network;
           GoogleDriveBackupSink::Options options;
           options.apiBase = QUrl(origin);
           GoogleDriveBackupSink sink(
               network, []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, options);
           const QString target = dir.filePath(QStringLiteral("keyinfo.json"));
           const QString failure =
               failureOf([&] { await(sink.download(QStringLiteral("keyinfo.json"), target)); });
           return QFile::exists(target) ? QStringLiteral("a file was left: ") + failure : failure;
         },
         QString::fromUtf8(kGoogleAnswerTooLarge), 4096},
        {"the Google access refresh", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir& dir) {
           const QString config = dir.filePath(QStringLiteral("google.json"));
           QFile file(config);
           file.open(QIODevice::WriteOnly);
           file.write(R"({"clientId":"client","tokenUrl":")" + origin.toUtf8() + R"(/token"})");
           file.close();
           // The refresh token and the connected flag below put the account in the signed-in
           // state, so that asking for an access token leads to a request to the token address.
           env.keychain.addOrUpdate(QString::fromLatin1(kSelfHostKeychainService),
                                    QString::fromLatin1(kGoogleDriveRefreshTokenAccount), "refresh",
                                    KeychainAccessibility::afterFirstUnlockThisDeviceOnly, nullptr);
           env.defaults->setString(QStringLiteral("backup.googleDriveConnected"), QStringLiteral("true"));
           QNetworkAccessManager network;
           GoogleDriveConnection connection(config, env.keychain, *env.defaults, env.pool, network);
           const QString failure = failureOf([&] { await(connection.accessToken(false)); });
           // A cut answer is no refusal of the grant: the account stays connected.
           const bool connected =
               env.defaults->string(QStringLiteral("backup.googleDriveConnected")) == QStringLiteral("true");
           return connected ? failure : QStringLiteral("disconnected: ") + failure;
         },
         QString::fromUtf8(kGoogleAnswerTooLarge), kServiceGrant},
        {"a sign-in step", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           env.defaults->setString(QStringLiteral("identity.apiKey"), QStringLiteral("key"));
           env.defaults->setString(QStringLiteral("identity.baseURL"), origin);
           RestIdentityService identity(*env.defaults, env.keychain);
           identity.configure();
           return failureOf([&] { await(identity.signInWithCustomToken(QStringLiteral("token"))); });
         },
         QStringLiteral("The sign-in service sent a ") + largerAnswer, kServiceGrant},
        {"the QR sign-in", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           RestIdentityService identity(*env.defaults, env.keychain);
           VornitQRSignInService qr(
               identity, {QUrl(origin + QStringLiteral("/v2")), QStringLiteral("1.0.0"), 10, 60000});
           qr.start();
           // QTRY_VERIFY_WITH_TIMEOUT leaves the enclosing function with a bare return when it
           // fails, which does not compile in a lambda returning QString; the inner lambda returns
           // nothing and takes that return. The macro also runs the event loop while it waits,
           // which the requests need to make progress.
           [&] { QTRY_VERIFY_WITH_TIMEOUT(qr.state() == VornitQRSignInService::State::failed, 30000); }();
           return qr.failureMessage();
         },
         QStringLiteral("Mivo's sign-in service sent a ") + largerAnswer, kServiceGrant},
        {"the X syndication lookup", endless,
         [](Environment&, const QString& origin, const QTemporaryDir&) {
           QNetworkAccessManager network;
           // The fetch returns no post and no reason, so the reason has to be read from the log.
           // The capture must exist before the fetch begins.
           LogCapture log;
           const auto post = await(twitter::fetchPost(
               network, QUrl(QStringLiteral("https://x.com/a/status/1234567890")), QUrl(origin)));
           return post ? QStringLiteral("<a post>") : log.text();
         },
         QStringLiteral("the syndication answer for 1234567890 is larger than Mivo accepts"),
         kProviderLookup},
        {"the Instagram home page", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           // The home page is the first request of this fetch. With an endless answer there it
           // stops at that step, and the log line says so.
           LogCapture log;
           const auto post = await(instagram::fetchPost(
               *env.defaults, QUrl(QStringLiteral("https://www.instagram.com/p/ABC123/")), QUrl(origin)));
           return post ? QStringLiteral("<a post>") : log.text();
         },
         QStringLiteral("Instagram graph: the home page is larger than Mivo accepts"), kProviderLookup},
        {"the Instagram post query",
         [](const RecordedRequest& request) {
           // The home page has to finish and set the csrftoken cookie here, so that the fetch gets
           // past its first step; only the query after it meets the endless body. The different
           // log line shows which of the two was stopped.
           if (request.target == "/")
             return ScriptedAnswer(200, "<html></html>", "text/html",
                                   {{"Set-Cookie", "csrftoken=abc; Path=/"}});
           return ScriptedAnswer::endlessBody("{\"data\":{");
         },
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           LogCapture log;
           const auto post = await(instagram::fetchPost(
               *env.defaults, QUrl(QStringLiteral("https://www.instagram.com/p/ABC123/")), QUrl(origin)));
           return post ? QStringLiteral("<a post>") : log.text();
         },
         QStringLiteral("Instagram graph: the answer is larger than Mivo accepts"), kProviderLookup},
        {"an LM Studio answer", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           // The address and model are in the settings before the service is built. The other LM
           // Studio roads follow the same order.
           env.defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey), origin + QStringLiteral("/v1"));
           env.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("model"));
           LMStudioService lm(*env.defaults);
           return failureOf(
               [&] { await(lm.chat({{QStringLiteral("user"), QStringLiteral("hello")}}, 0.2, 60)); });
         },
         lmStudio, kModelAnswer},
        {"the LM Studio model list", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           // No model is set here, since asking which models exist does not depend on having
           // chosen one.
           env.defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey), origin + QStringLiteral("/v1"));
           LMStudioService lm(*env.defaults);
           return failureOf([&] { await(lm.listModels()); });
         },
         lmStudio, kModelAnswer},
        {"an LM Studio stream of one endless line", endless,
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           // The stream cap would stop this as well, but a body without line ends must be caught
           // earlier, by the smaller limit on one line. The byte bound below is therefore taken
           // from kModelStreamLine.
           env.defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey), origin + QStringLiteral("/v1"));
           env.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("model"));
           LMStudioService lm(*env.defaults);
           return failureOf([&] {
             await(lm.streamChat(
                 {{QStringLiteral("user"), QStringLiteral("hello")}}, [](const QString&) {},
                 std::stop_token()));
           });
         },
         lmStudio, kModelStreamLine},
        {"an LM Studio stream of endless short lines", [](const RecordedRequest&) { return endlessLines(); },
         [](Environment& env, const QString& origin, const QTemporaryDir&) {
           // The counterpart of the road above: each line is short enough for the line limit, so
           // the total for the stream has to end it. Both give the same sentence, and the cap
           // column is what differs.
           env.defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey), origin + QStringLiteral("/v1"));
           env.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("model"));
           LMStudioService lm(*env.defaults);
           return failureOf([&] {
             await(lm.streamChat(
                 {{QStringLiteral("user"), QStringLiteral("hello")}}, [](const QString&) {},
                 std::stop_token()));
           });
         },
         lmStudio, kModelStream},
        {"the offline model manifest", endless,
         [](Environment&, const QString& origin, const QTemporaryDir&) {
           // The manifest has a sentence of its own, so a too large manifest is not confused with
           // a too large model file.
           HttpManifestLoader loader;
           return failureOf(
               [&] { await(loader.loadManifest(QUrl(origin + QStringLiteral("/manifest.json")))); });
         },
         QStringLiteral("The offline model manifest is too large."), kModelManifest},
        {"a model file", endless,
         [](Environment&, const QString& origin, const QTemporaryDir& dir) {
           HttpModelFileDownloader downloader;
           const QString target = dir.filePath(QStringLiteral("model.bin"));
           const QString failure = failureOf([&] {
             // The expected size passed in, 1 << 20 or 1048576 bytes, is the limit. The transfer
             // has to stop once the body goes past it, although the server announces no larger
             // length.
             await(downloader.download(QUrl(origin + QStringLiteral("/model.bin")), target,
                                       dir.filePath(QStringLiteral("resume/model.json")), false, 1 << 20,
                                       {}));
           });
           // What arrived is kept beside the resume record under the added suffix .part. QFileInfo
           // gives a size of 0 if there is no such file, so a download that left nothing behind
           // counts as within the limit.
           const qint64 part = QFileInfo(dir.filePath(QStringLiteral("resume/model.json.part"))).size();
           return part > (1 << 20) ? QStringLiteral("wrote %1 bytes: ").arg(part) + failure : failure;
         },
         modelFile(1 << 20), 1 << 20},
        {"a model file announcing more than its size",
         [](const RecordedRequest&) { return announcedEndless(); },
         [](Environment&, const QString& origin, const QTemporaryDir& dir) {
           // Here the announced 10 GiB is compared with the expected 256 MiB before the transfer,
           // so no body is needed to refuse it and the cap is 0.
           HttpModelFileDownloader downloader;
           return failureOf([&] {
             await(downloader.download(
                 QUrl(origin + QStringLiteral("/model.bin")), dir.filePath(QStringLiteral("model.bin")),
                 dir.filePath(QStringLiteral("resume/model.json")), false, 256 << 20, {}));
           });
         },
         modelFile(256 << 20), 0},
        {"a photo of a post", endless,
         [](Environment&, const QString& origin, const QTemporaryDir& dir) {
           QNetworkAccessManager network;
           MediaFetchPolicy policy;
           policy.allowed = [](const QUrl&) { return true; };
           // 8 << 20 is 8388608 bytes. Setting it here makes the byte bound of this road
           // independent of the policy's own default.
           policy.maxBytes = 8 << 20;
           const QString path = dir.filePath(QStringLiteral("photo.jpg"));
           const auto written =
               await(fetchMediaToFile(network, QUrl(origin + QStringLiteral("/photo.jpg")), path, policy));
           // The fetch says only whether it wrote the photo, not why it failed. The path is
           // checked as well, so a partly written file left on disk fails the road even if the
           // fetch reports nothing written.
           return written || QFile::exists(path) ? QStringLiteral("<a file>") : QStringLiteral("no file");
         },
         QStringLiteral("no file"), 8 << 20},
        {"a photo behind redirects that never end their bodies",
         [](const RecordedRequest&) {
           // The redirect goes to /photo.jpg, which gives the same redirect again, so there is no
           // final answer. The fetch has to give up by itself, and must not read the endless body
           // of a redirect on the way, hence the cap of 0.
           ScriptedAnswer answer = ScriptedAnswer::endlessBody("moved");
           answer.status = 302;
           answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/photo.jpg")));
           return answer;
         },
         [](Environment&, const QString& origin, const QTemporaryDir& dir) {
           QNetworkAccessManager network;
           MediaFetchPolicy policy;
           policy.allowed = [](const QUrl&) { return true; };
           const QString path = dir.filePath(QStringLiteral("photo.jpg"));
           const auto written =
               await(fetchMediaToFile(network, QUrl(origin + QStringLiteral("/photo.jpg")), path, policy));
           return written || QFile::exists(path) ? QStringLiteral("<a file>") : QStringLiteral("no file");
         },
         QStringLiteral("no file"), 0},
        {"a photo announcing more than the cap", [](const RecordedRequest&) { return announcedEndless(); },
         [](Environment&, const QString& origin, const QTemporaryDir& dir) {
           // maxBytes is left at its default here; the announced 10 GiB is past it, and the photo
           // is refused from the header alone.
           QNetworkAccessManager network;
           MediaFetchPolicy policy;
           policy.allowed = [](const QUrl&) { return true; };
           const QString path = dir.filePath(QStringLiteral("photo.jpg"));
           const auto written =
               await(fetchMediaToFile(network, QUrl(origin + QStringLiteral("/photo.jpg")), path, policy));
           return written || QFile::exists(path) ? QStringLiteral("<a file>") : QStringLiteral("no file");
         },
         QStringLiteral("no file"), 0},
        {"a media object the migration copies, announcing more than the cap",
         [](const RecordedRequest&) { return announcedEndless(); },
         [](Environment&, const QString& origin, const QTemporaryDir&) {
           QNetworkAccessManager network;
           MigrationHTTPClient::Options options;
           options.network = &network;
           // The migration client works with a cancel token that it shares with its caller.
           // Nothing cancels it here, so the failure comes from the size and not from a
           // cancellation.
           options.cancel = std::make_shared<MigrationCancelToken>();
           MigrationEndpoint endpoint;
           endpoint.baseURL = QUrl(origin + QStringLiteral("/v2"));
           endpoint.credential = MigrationEndpoint::Credential::bearer;
           endpoint.bearerToken = kServerToken;
           MigrationHTTPClient client(endpoint, options);
           // The download takes a full URL, so the /v2 in the endpoint's base does not come into
           // it. Only the start of the sentence is compared, because the limit itself follows
           // after it.
           return failureOf([&] { await(client.download(QUrl(origin + QStringLiteral("/media/m1")))); });
         },
         QStringLiteral("The media object is larger than"), 0},
    };
    for (const Road& road : roads) {
      FakeHttpServer stub(road.answer);
      // The slash goes too, so the origin ends at the port and the roads add paths that begin with
      // a slash, such as "/photo.jpg".
      const QString origin = stub.baseURL().chopped(3);  // without "/v2"
      Environment env;
      QTemporaryDir dir;
      const QString failure = road.run(env, origin, dir);
      // The road's name and the actual text go into the message, since one loop runs all the roads
      // and a line number would not tell which one failed.
      QVERIFY2(failure.contains(road.failure),
               qPrintable(QStringLiteral("%1: \"%2\"").arg(road.name, failure)));
      // The kernel's socket buffers and one read of the client's hold the rest.
      const qint64 slack = 48LL * 1024 * 1024;
      // For a road with cap 0 the bound is the slack alone, 48 * 1048576 = 50331648 bytes. That is
      // loose enough for data already on its way when the client stops, yet a client that kept
      // reading an endless body would soon pass it.
      QVERIFY2(
          stub.endlessBytesWritten <= static_cast<qint64>(road.cap) + slack,
          qPrintable(QStringLiteral("%1: %2 bytes written").arg(road.name).arg(stub.endlessBytesWritten)));
      env.endRequests();
    }
  }
};

QTEST_GUILESS_MAIN(OutsideServiceBoundsTest)
#include "OutsideServiceBoundsTest.moc"
