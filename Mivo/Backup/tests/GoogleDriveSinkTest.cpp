// The Google Drive destination against a local stub of the Drive v3 API: a listing over two
// pages (files outside the set's layout left out, names from the "mivoPath" property), a
// multipart upload into the app-data folder, a resumable upload in three pieces, a download
// streamed into place, 408/503 answers retried, refusals told as the account's problem, and an
// unreadable listing taken for a failure. Also the connection: its configuration file and its
// OAuth flow against a local stub authorisation server, with one refresh for parallel callers, and
// every wait of either ending with its owner.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>
#include <algorithm>
#include <memory>
#include <vector>

#include "Platform/InMemoryKeychain.hpp"
#include "Platform/UserDefaults.hpp"

#include "Backup/GoogleDriveBackupSink.hpp"
#include "Backup/GoogleDriveConnection.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

// Ties a scripted server to a network manager and builds sinks that talk to it. A sink's token
// callback captures this object, so the Stub must stay in place for as long as any sink it made.
struct Stub {
  explicit Stub(std::function<ScriptedAnswer(const RecordedRequest&)> handler) : server(std::move(handler)) {}
  // apiBase and retryBaseMs are overwritten whatever the caller passes; the other options, such as
  // the size limits, come through unchanged. The server's base URL carries a path, which is
  // cleared because the tests expect targets that start at /drive/v3 or /upload.
  GoogleDriveBackupSink sink(GoogleDriveBackupSink::Options options = {}) {
    QUrl base(server.baseURL());
    base.setPath(QString());
    options.apiBase = base;
    // Keeps the pauses between attempts tiny, so a test that uses up all its retries still ends
    // quickly.
    options.retryBaseMs = 1;
    return GoogleDriveBackupSink(
        network,
        [this]() -> QCoro::Task<QString> {
          ++tokens;
          co_return QStringLiteral("token-1");
        },
        options);
  }
  FakeHttpServer server;
  QNetworkAccessManager network;
  int tokens = 0;
};

// WriteOnly truncates, so a second call with the same name replaces the content. The file closes
// as it leaves scope, and the caller gets the full path of a finished file.
QString writeTemp(QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile file(dir.filePath(name));
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return file.fileName();
}

}  // namespace

// The points at which a Drive call can be left hanging. The first two belong to the sink, the last
// two to the connection; the value picks the stub, the call to make and the way its wait is ended.
enum class DriveWait { sinkRequest, sinkRetryPause, refresh, browserSignIn };

class GoogleDriveSinkTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each wait of the Drive ends with its owner, as at the quit: the sink's with the network
  // manager's waits (endWaitsOf), the connection's with stop(). The waiting coroutines are resumed
  // inside the call, stopped (ServiceClosed) rather than failed; a caller waiting for the running
  // refresh ends with it.
  void driveWaitsEndWithTheirOwner_data() {
    QTest::addColumn<DriveWait>("wait");
    QTest::newRow("sink, unanswered request") << DriveWait::sinkRequest;
    QTest::newRow("sink, pause before a retry") << DriveWait::sinkRetryPause;
    QTest::newRow("connection, unanswered refresh") << DriveWait::refresh;
    QTest::newRow("connection, unanswered browser sign-in") << DriveWait::browserSignIn;
  }

  void driveWaitsEndWithTheirOwner() {
    QFETCH(DriveWait, wait);
    // Only the retry-pause row is pointed here. The 503 sends the sink into its pause; in the
    // other rows this server must see no request at all.
    FakeHttpServer busy([](const RecordedRequest&) { return ScriptedAnswer(503, "{}"); });
    QTcpServer silent;  // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Holding the sockets keeps the connections open, so the client sees silence and not a
    // disconnect. They are declared after their parent server and so are destroyed before it,
    // which takes them off its list of children.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
      while (QTcpSocket* socket = silent.nextPendingConnection()) held.emplace_back(socket);
    });
    // The system picks the port during listen(), so the address can only be built after it.
    const QString unanswered = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    QTemporaryDir dir;
    const QString config = dir.filePath("google-drive.json");
    {
      // The inner scope closes the file, so its bytes are on disk before the connection is made.
      QFile file(config);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QJsonDocument(QJsonObject{{"clientId", "client-1"},
                                           {"authorizationUrl", unanswered + "/authorize"},
                                           {"tokenUrl", unanswered + "/token"}})
                     .toJson());
    }
    InMemoryKeychain keychain;
    // Only the refresh row starts with a stored refresh token. In the browser row the keychain
    // stays empty, so an interactive call has nothing to refresh with and has to open the browser.
    if (wait == DriveWait::refresh)
      keychain.addOrUpdate("com.ondrel.MivoMac.selfhost", "google-drive-refresh-token", "rt-1",
                           KeychainAccessibility::afterFirstUnlockThisDeviceOnly, nullptr);
    UserDefaults defaults(dir.filePath("settings.ini"));
    QThreadPool pool;
    QNetworkAccessManager network;
    GoogleDriveConnection connection(config, keychain, defaults, pool, network);
    bool browserOpened = false;
    // The opener only notes that it was called. No browser ever comes back with a code, so the
    // sign-in stays waiting.
    connection.setBrowserOpener([&browserOpened](const QUrl&) { browserOpened = true; });
    GoogleDriveBackupSink::Options options;
    QUrl base(wait == DriveWait::sinkRetryPause ? busy.baseURL() : unanswered);
    base.setPath(QString());
    options.apiBase = base;
    // Ten minutes: the pause cannot run out by itself during the test, so only the owner's stop
    // can end it.
    options.retryBaseMs = 600000;
    GoogleDriveBackupSink sink(
        network, []() -> QCoro::Task<QString> { co_return QStringLiteral("token-1"); }, options);

    // Declared before the tasks that write to it, so it outlives their frames.
    struct Frames {
      int ended = 0;
      QStringList outcomes;
    } frames;
    // Captures nothing: what the coroutine needs comes in as parameters, which live in its frame.
    // The task is taken by value for that reason, while the frames object stays the caller's.
    const auto awaitToken = [](QCoro::Task<QString> asked, Frames& frames) -> QCoro::Task<void> {
      // Counts in its destructor, so a frame is counted however it ends, even one destroyed while
      // suspended. Such a frame would leave no outcome, which is why the count and the outcomes
      // are compared separately.
      const struct Guard {
        int& ended;
        ~Guard() { ++ended; }
      } guard{frames.ended};
      // ServiceClosed is caught ahead of the general handler, so a stop is told apart from a
      // failure even if it is a std::exception too.
      try {
        (void)co_await std::move(asked);
        frames.outcomes << QStringLiteral("answered");
      } catch (const ServiceClosed&) {
        frames.outcomes << QStringLiteral("stopped");
      } catch (const std::exception&) {
        frames.outcomes << QStringLiteral("failed");
      }
    };
    // The same bookkeeping for a listing. The sink is taken by reference and must outlive the
    // frame.
    const auto awaitListing = [](GoogleDriveBackupSink& sink, Frames& frames) -> QCoro::Task<void> {
      const struct Guard {
        int& ended;
        ~Guard() { ++ended; }
      } guard{frames.ended};
      try {
        (void)co_await sink.list();
        frames.outcomes << QStringLiteral("answered");
      } catch (const ServiceClosed&) {
        frames.outcomes << QStringLiteral("stopped");
      } catch (const std::exception&) {
        frames.outcomes << QStringLiteral("failed");
      }
    };
    // QCoro tasks start at once, so each one has already run to its first suspension when it is
    // stored here.
    std::vector<QCoro::Task<void>> waiting;
    const bool sinkWait = wait == DriveWait::sinkRequest || wait == DriveWait::sinkRetryPause;
    if (sinkWait) {
      waiting.push_back(awaitListing(sink, frames));
    } else {
      waiting.push_back(awaitToken(connection.accessToken(wait == DriveWait::browserSignIn), frames));
      // A second caller waits for the flow under way.
      waiting.push_back(awaitToken(connection.accessToken(wait == DriveWait::browserSignIn), frames));
    }
    // Replies are children of their manager, so searching it shows whether any request is still in
    // flight.
    const auto running = [&network] {
      const QList<QNetworkReply*> replies = network.findChildren<QNetworkReply*>();
      return std::any_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
    };
    // Each row first has to reach the wait it is about; ending it sooner would test another state.
    // For the refresh, one held connection for two callers also shows that the second sent no
    // request of its own.
    if (wait == DriveWait::sinkRetryPause)
      QTRY_VERIFY(busy.requests.size() == 1 && !running());  // answered 503: the pause runs
    else if (wait == DriveWait::browserSignIn)
      QTRY_VERIFY(browserOpened);
    else
      QTRY_COMPARE(held.size(), std::size_t(1));
    // Nobody has ended yet, so a call that failed early cannot pass for one that was stopped.
    QCOMPARE(frames.ended, 0);

    if (sinkWait)
      endWaitsOf(network);
    else
      connection.stop();
    const int callers = sinkWait ? 1 : 2;
    // Checked with no turn of the event loop in between: the frames must have ended inside the
    // call above.
    QCOMPARE(frames.ended, callers);
    // The list holds one "stopped" per caller, so two callers of the connection must give exactly
    // two.
    QCOMPARE(frames.outcomes, QStringList(callers, QStringLiteral("stopped")));
    // Delivers what the stop may have left queued. Deferred deletions are asked for by type, so
    // that objects given to deleteLater go now; none of this may resume a frame a second time.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(frames.ended, callers);
    // The first 503 stays the only request: ending the pause must not set off the retry.
    QCOMPARE(busy.requests.size(), wait == DriveWait::sinkRetryPause ? 1 : 0);
    // Lets work still on the pool finish before the keychain and settings it may use go out of
    // scope.
    pool.waitForDone();
  }

  void listsEveryPage() {
    Stub stub([](const RecordedRequest& r) {
      // The first request carries no page token and gets "p2" with its page; the second answer has
      // no next token, which ends the listing.
      if (!r.target.contains("pageToken"))
        return ScriptedAnswer(
            200, R"({"files":[{"id":"1","name":"keyinfo.json","size":"5"},)"
                 R"({"id":"x","name":"Vacation.jpg","size":"9"},)"
                 R"({"id":"y","name":"x","appProperties":{"mivoPath":"../x"}}],"nextPageToken":"p2"})");
      return ScriptedAnswer(
          200,
          R"({"files":[{"id":"2","name":"chunks/a","size":"3"},{"id":"3","name":"manifests/m.json.enc"},)"
          R"({"id":"4","name":"renamed","appProperties":{"mivoPath":"chunks/b"},"size":"x"}]})");
    });
    auto sink = stub.sink();
    const auto entries = await(sink.list());
    // Six files are served and four are kept: "Vacation.jpg" falls outside the layout, and so does
    // the file whose property says "../x".
    QCOMPARE(entries.size(), 4u);
    QCOMPARE(entries[0], (BackupSinkEntry{"keyinfo.json", 5}));
    QCOMPARE(entries[1], (BackupSinkEntry{"chunks/a", 3}));
    // A missing size leaves the entry in the list with no size. The next entry shows the same for
    // a size that is not a number.
    QCOMPARE(entries[2], (BackupSinkEntry{"manifests/m.json.enc", std::nullopt}));
    QCOMPARE(entries[3], (BackupSinkEntry{"chunks/b", std::nullopt}));  // by its "mivoPath"
    QCOMPARE(stub.server.requests.size(), 2);
    QVERIFY(stub.server.requests[0].target.contains("spaces=appDataFolder"));
    // The request has to name this field, because Drive leaves out fields it was not asked for and
    // the sink could not see "mivoPath".
    QVERIFY(stub.server.requests[0].target.contains("appProperties"));
    QVERIFY(!stub.server.requests[0].target.contains("pageToken"));
    QVERIFY(stub.server.requests[1].target.contains("pageToken=p2"));
    QCOMPARE(stub.server.requests[0].header("authorization"), QByteArray("Bearer token-1"));
    // A complete listing knows every name: one it missed is absent without another request.
    await(sink.remove("chunks/never"));
    QCOMPARE(stub.server.requests.size(), 2);
    // Removal goes by the id learned from the listing, here 4, although the file's name on Drive
    // is "renamed".
    await(sink.remove("chunks/b"));
    QCOMPARE(stub.server.requests.last().method, QByteArray("DELETE"));
    QVERIFY(stub.server.requests.last().target.startsWith("/drive/v3/files/4"));
  }

  // Every row is served with status 200, so only the content can give it away: no JSON, nothing at
  // all, the wrong type under "files", and an entry that could never be addressed.
  void aListingThatIsNoFileListFails_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("html") << QByteArray("<html>captive portal</html>");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("files not a list") << QByteArray(R"({"files":{}})");
    // The name fits the layout, so the entry is not simply passed over as a foreign file; the
    // missing id fails the whole listing.
    QTest::newRow("file without id") << QByteArray(R"({"files":[{"name":"chunks/a"}]})");
  }
  void aListingThatIsNoFileListFails() {
    QFETCH(QByteArray, body);
    Stub stub([&body](const RecordedRequest&) { return ScriptedAnswer(200, body, "text/html"); });
    auto sink = stub.sink();
    try {
      (void)await(sink.list());
      QFAIL("an unreadable answer was taken for a listing");
    } catch (const BackupSinkError& e) {
      // The kind is transport, not accountUnavailable: such an answer says nothing about the
      // account.
      QCOMPARE(e.kind(), BackupSinkError::Kind::transport);
      QCOMPARE(e.description(), QString::fromUtf8(kGoogleDriveUnreadable));
    }
    // Nor does an upload take it for an empty Drive.
    QTemporaryDir dir;
    // The upload needs to know whether the file exists already. Were the bad answer read as "no
    // files", it would create one with a POST, possibly beside an existing file of that name.
    QVERIFY_THROWS_EXCEPTION(BackupSinkError, await(sink.upload("chunks/a", writeTemp(dir, "a", "x"))));
    QVERIFY(std::none_of(stub.server.requests.cbegin(), stub.server.requests.cend(),
                         [](const RecordedRequest& r) { return r.method == "POST"; }));
  }

  void multipartUploadAndDownload() {
    Stub stub([](const RecordedRequest& r) {
      // Tested ahead of the plain GET, which would otherwise answer a download with a listing.
      if (r.method == "GET" && r.target.contains("alt=media"))
        return ScriptedAnswer(200, "chunk bytes", "application/octet-stream");
      // An empty but valid listing: the name is known to be absent, so the first upload creates
      // the file.
      if (r.method == "GET") return ScriptedAnswer(200, R"({"files":[]})");
      return ScriptedAnswer(200, R"({"id":"new-1"})");
    });
    QTemporaryDir dir;
    auto sink = stub.sink();
    await(sink.upload("chunks/ab", writeTemp(dir, "src", "chunk bytes")));
    // Refers into the server's list of requests, so it is read only before the next call, which
    // appends to that list and may move its elements.
    const RecordedRequest& post = stub.server.requests.last();
    QCOMPARE(post.method, QByteArray("POST"));
    QVERIFY(post.target.startsWith("/upload/drive/v3/files?uploadType=multipart"));
    QVERIFY(post.header("content-type").startsWith("multipart/related; boundary="));
    QVERIFY(post.body.contains(R"("parents":["appDataFolder"])"));
    QVERIFY(post.body.contains(R"("name":"chunks/ab")"));
    // The path is sent both as the file's name and as a property; a listing goes by the property
    // when there is one.
    QVERIFY(post.body.contains(R"("appProperties":{"mivoPath":"chunks/ab"})"));
    QVERIFY(post.body.contains("chunk bytes"));
    // Uploading it again replaces the file's content and keeps only the property in its metadata.
    await(sink.upload("chunks/ab", writeTemp(dir, "src", "chunk bytes")));
    const RecordedRequest& patch = stub.server.requests.last();
    // The id "new-1" came with the answer to the POST, and the second upload addresses it instead
    // of creating a twin.
    QCOMPARE(patch.method, QByteArray("PATCH"));
    QVERIFY(patch.target.startsWith("/upload/drive/v3/files/new-1?uploadType=multipart"));
    QVERIFY(patch.body.contains(R"({"appProperties":{"mivoPath":"chunks/ab"}})"));
    QVERIFY(!patch.body.contains("parents"));
    // The id is known now: the download asks for the file's media directly.
    await(sink.download("chunks/ab", dir.filePath("back")));
    QVERIFY(stub.server.requests.last().target.startsWith("/drive/v3/files/new-1?alt=media"));
    QFile back(dir.filePath("back"));
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("chunk bytes"));
    // The two are "src" and "back".
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // no partial file left
  }

  void aRefusedDownloadLeavesTheDestinationAlone() {
    int served = 0;
    // Listings succeed and only media requests fail, so the counter holds the download attempts
    // alone.
    Stub stub([&served](const RecordedRequest& r) {
      if (!r.target.contains("alt=media"))
        return ScriptedAnswer(200, R"({"files":[{"id":"7","name":"chunks/c"}]})");
      ++served;
      return ScriptedAnswer(500, "broken");
    });
    QTemporaryDir dir;
    // The destination already exists with other content, which a failed download must neither
    // truncate nor replace.
    const QString destination = writeTemp(dir, "c", "earlier");
    auto sink = stub.sink();
    try {
      await(sink.download("chunks/c", destination));
      QFAIL("downloaded");
    } catch (const BackupSinkError& e) {
      QCOMPARE(e.description(), QStringLiteral("Google Drive refused to send chunks/c (HTTP 500)."));
    }
    QCOMPARE(served, 4);  // three retries
    // The directory holds only the earlier file, so the failed attempts left no partial file
    // beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"c"});
    QFile kept(destination);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier"));
  }

  // Sends 25 bytes with both limits at 10: too big for multipart, so a session is opened and the
  // pieces are bytes 0-9, 10-19 and 20-24.
  void resumableUpload() {
    int puts = 0;
    // Filled in once the server runs and its port is known. The handler captures it by reference
    // and reads it only when a request arrives.
    QString session;
    Stub stub([&](const RecordedRequest& r) {
      if (r.method == "GET")
        return ScriptedAnswer(200, R"({"files":[{"id":"f-9","name":"chunks/big","size":"1"}]})");
      // Opening the session: the Location header gives the address to which the pieces are then
      // sent.
      if (r.method == "PATCH") return ScriptedAnswer(200, "", "text/plain", {{"Location", session.toUtf8()}});
      ++puts;
      // A 308 says the upload is not complete, and Range tells what has arrived: bytes=0-9 after
      // the first piece, bytes=0-19 after the second. The third gets the final 200.
      if (puts < 3)
        return ScriptedAnswer(308, "", "text/plain",
                              {{"Range", "bytes=0-" + QByteArray::number(puts * 10 - 1)}});
      return ScriptedAnswer(200, R"({"id":"f-9"})");
    });
    QUrl sessionURL(stub.server.baseURL());
    sessionURL.setPath(QStringLiteral("/upload/session-1"));
    session = sessionURL.toString();
    QTemporaryDir dir;
    GoogleDriveBackupSink::Options options;
    options.multipartLimit = 10;
    options.resumableChunk = 10;
    auto sink = stub.sink(options);
    (void)await(sink.list());
    // The last five bytes differ from the rest, so the body of the final piece shows that reading
    // went on from offset 20.
    await(sink.upload("chunks/big", writeTemp(dir, "big", QByteArray(20, 'y') + QByteArray(5, 'z'))));
    const auto& requests = stub.server.requests;
    // One listing, one session start and three pieces; the upload reuses the listing made just
    // before it.
    QCOMPARE(requests.size(), 5);
    // The listing knew the file as f-9, so even a resumable upload replaces its content under that
    // id.
    QVERIFY(requests[1].target.startsWith("/upload/drive/v3/files/f-9?uploadType=resumable"));
    QCOMPARE(requests[1].header("x-upload-content-length"), QByteArray("25"));
    QCOMPARE(requests[2].header("content-range"), QByteArray("bytes 0-9/25"));
    QCOMPARE(requests[3].header("content-range"), QByteArray("bytes 10-19/25"));
    QCOMPARE(requests[4].header("content-range"), QByteArray("bytes 20-24/25"));
    QCOMPARE(requests[4].body, QByteArray(5, 'z'));
  }

  void retriesAndRefusals() {
    int calls = 0;
    Stub busy([&calls](const RecordedRequest&) {
      ++calls;
      // Call 1 gets 408, calls 2 and 3 get 503 and call 4 succeeds, which is the last attempt the
      // sink makes.
      return calls == 1  ? ScriptedAnswer(408, "")
             : calls < 4 ? ScriptedAnswer(503, R"({"error":{"message":"Backend Error"}})")
                         : ScriptedAnswer(200, R"({"files":[]})");
    });
    auto sink = busy.sink();
    QVERIFY(await(sink.list()).empty());
    QCOMPARE(calls, 4);

    int always = 0;
    Stub down([&always](const RecordedRequest&) {
      ++always;
      return ScriptedAnswer(503, R"({"error":{"message":"Backend Error"}})");
    });
    auto failing = down.sink();
    try {
      (void)await(failing.list());
      QFAIL("listed");
    } catch (const BackupSinkError& e) {
      // When the attempts run out, the last status is reported, followed by the message from the
      // error body.
      QCOMPARE(e.description(),
               QStringLiteral("Could not list the Google Drive backup (HTTP 503). Backend Error"));
    }
    // One attempt and three retries, then the sink gives up.
    QCOMPARE(always, 4);
  }

  // Each row gives a status, a body and the full text the user should see. Ordinary refusals share
  // one sentence, with Google's message in brackets if there is one; two known messages get a text
  // of their own.
  void refusalsAreTheAccountsProblem_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    const QString reconnect =
        QStringLiteral("Google Drive refused Mivo's access. Reconnect Google Drive in Settings.");
    QTest::newRow("401, no body") << 401 << QByteArray() << reconnect;
    QTest::newRow("401 with a message") << 401 << QByteArray(R"({"error":{"message":"Invalid Credentials"}})")
                                        << reconnect + " (Invalid Credentials)";
    // 200 characters go in and 160 come out, so a long message from the server cannot flood the
    // error text.
    const QString longMessage(200, QLatin1Char('m'));
    QTest::newRow("403, long message")
        << 403 << QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", longMessage}}}}).toJson()
        << reconnect + " (" + longMessage.left(160) + ")";
    // The message about scopes selects this text and is not quoted in it. Status 403 alone would
    // give the general sentence.
    QTest::newRow("403, scopes")
        << 403 << QByteArray(R"({"error":{"message":"Request had insufficient authentication scopes."}})")
        << QStringLiteral(
               "Google Drive did not grant Mivo the access it needs. Reconnect Google "
               "Drive in Settings and accept the Drive permission.");
    // The project number in the expected text is taken from the server's message. Reconnecting
    // would not help here, so the advice differs from the other rows.
    QTest::newRow("403, API off")
        << 403
        << QByteArray(
               R"({"error":{"message":"Google Drive API has not been used in project 123456 before or it is disabled."}})")
        << QStringLiteral(
               "Google Drive's API is switched off for this build of Mivo (project 123456), so no account "
               "can back up to it yet. This is a setting on Mivo's side, not yours \u2014 reconnecting "
               "the account will not change it. Back up to a folder meanwhile.");
  }
  void refusalsAreTheAccountsProblem() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    Stub refused([&](const RecordedRequest&) { return ScriptedAnswer(status, body); });
    auto signedOut = refused.sink();
    try {
      (void)await(signedOut.list());
      QFAIL("listed");
    } catch (const BackupSinkError& e) {
      QCOMPARE(e.kind(), BackupSinkError::Kind::accountUnavailable);
      QCOMPARE(e.description(), text);
    }
    // Repeating the call cannot cure a refusal, unlike the 408 and 503 above.
    QCOMPARE(refused.server.requests.size(), 1);  // never retried
  }

  void connectionSignsInAndRefreshesOnceForParallelCallers() {
    // The authorisation server: the sign-in page sends the browser back with a code; the token
    // endpoint trades the code, and later the refresh token, for short-lived access tokens.
    int codeTrades = 0, refreshes = 0;
    bool refuseRefresh = false;
    FakeHttpServer auth([&](const RecordedRequest& r) {
      // The server's base URL ends in /v2, hence the prefix in front of the configured /authorize.
      if (r.target.startsWith("/v2/authorize")) {
        // A request target has only a path and a query, so a dummy host is put in front to parse
        // it as a full URL.
        const QUrlQuery query(QUrl::fromEncoded("http://x" + r.target));
        QUrl back(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        // Hands back the state it was given, so the connection can match the answer to the sign-in
        // it started.
        back.setQuery(
            QUrlQuery{{"code", "code-1"}, {"state", query.queryItemValue("state", QUrl::FullyDecoded)}});
        return ScriptedAnswer(302, "", "text/plain", {{"Location", back.toEncoded()}});
      }
      const QUrlQuery form(QString::fromUtf8(r.body));
      if (form.queryItemValue("grant_type") == "authorization_code") {
        ++codeTrades;
        if (form.queryItemValue("code") != "code-1")
          return ScriptedAnswer(400, R"({"error":"invalid_grant"})");
        // The token lives one second, short enough that the next call already has to refresh it.
        return ScriptedAnswer(
            200, R"({"access_token":"at-0","refresh_token":"rt-1","expires_in":1,"token_type":"Bearer"})");
      }
      // Counted before the check, so refused refreshes are included in the number.
      ++refreshes;
      if (refuseRefresh || form.queryItemValue("refresh_token") != "rt-1")
        return ScriptedAnswer(400, R"({"error":"invalid_grant"})");
      // The token carries the refresh count, so a second refresh would show up as "at-2". No new
      // refresh token is sent, so "rt-1" has to stay in use.
      const QJsonObject token{{"access_token", QStringLiteral("at-%1").arg(refreshes)},
                              {"expires_in", 1},
                              {"token_type", "Bearer"}};
      return ScriptedAnswer(200, QJsonDocument(token).toJson(QJsonDocument::Compact));
    });
    QTemporaryDir dir;
    const QString config = dir.filePath("google-drive.json");
    {
      QFile file(config);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QJsonDocument(QJsonObject{{"clientId", "client-1"},
                                           {"clientSecret", "secret-1"},
                                           {"authorizationUrl", auth.baseURL() + "/authorize"},
                                           {"tokenUrl", auth.baseURL() + "/token"}})
                     .toJson());
    }
    InMemoryKeychain keychain;
    UserDefaults defaults(dir.filePath("settings.ini"));
    QThreadPool pool;
    // The pretend browser has a manager of its own, so its visits stay apart from the connection's
    // requests.
    QNetworkAccessManager network, browser;
    GoogleDriveConnection connection(config, keychain, defaults, pool, network);
    // Returns at once; the visit and its redirect back to the connection run in the event loop
    // while the test awaits the token. The reply deletes itself when finished.
    connection.setBrowserOpener([&browser](const QUrl& url) {
      QNetworkReply* visit = browser.get(QNetworkRequest(url));
      QObject::connect(visit, &QNetworkReply::finished, visit, &QObject::deleteLater);
    });
    // Not connected yet: only an interactive call signs in.
    QVERIFY_THROWS_EXCEPTION(BackupSinkError, await(connection.accessToken(false)));
    QCOMPARE(await(connection.accessToken(true)), QStringLiteral("at-0"));
    QCOMPARE(codeTrades, 1);
    // Looks into the keychain directly, which shows that the refresh token was stored and not just
    // held in memory.
    QCOMPARE(keychain.peek("com.ondrel.MivoMac.selfhost", "google-drive-refresh-token",
                           KeychainKind::dataProtection),
             std::optional<QByteArray>("rt-1"));
    QCOMPARE(defaults.string("backup.googleDriveConnected"), std::optional<QString>("true"));

    // Four transfers across the token's expiry: one refresh, and all four get its token.
    auto first = connection.accessToken(false);
    // All four calls are started before any is awaited, so they overlap; awaiting them one by one
    // would not test the sharing.
    auto second = connection.accessToken(false);
    auto third = connection.accessToken(false);
    auto fourth = connection.accessToken(false);
    QCOMPARE(await(std::move(first)), QStringLiteral("at-1"));
    QCOMPARE(await(std::move(second)), QStringLiteral("at-1"));
    QCOMPARE(await(std::move(third)), QStringLiteral("at-1"));
    QCOMPARE(await(std::move(fourth)), QStringLiteral("at-1"));
    QCOMPARE(refreshes, 1);

    // A refresh Google refuses ends the connection, for every caller waiting on it.
    refuseRefresh = true;
    // "at-1" lives one second as well, so these calls need a refresh again, and this one is
    // refused.
    auto refusedOne = connection.accessToken(false);
    auto refusedTwo = connection.accessToken(false);
    QVERIFY_THROWS_EXCEPTION(BackupSinkError, await(std::move(refusedOne)));
    QVERIFY_THROWS_EXCEPTION(BackupSinkError, await(std::move(refusedTwo)));
    // One refresh from before and one refused, shared by both callers.
    QCOMPARE(refreshes, 2);
    // The setting is turned to "false" rather than removed.
    QCOMPARE(defaults.string("backup.googleDriveConnected"), std::optional<QString>("false"));
  }

  void connectionConfiguration() {
    QTemporaryDir dir;
    const QString config = dir.filePath("google-drive.json");
    // With no file there is no client, and no exception either.
    QVERIFY(!GoogleDriveConnection::readClient(config));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"clientId":" 123.apps.example ","clientSecret":"s"})");
    // Closed before reading, since the bytes might otherwise still sit in the write buffer.
    file.close();
    const auto client = GoogleDriveConnection::readClient(config);
    QVERIFY(client);
    // The blanks around the id in the file are trimmed.
    QCOMPARE(client->clientId, QStringLiteral("123.apps.example"));
    // The file names no token address, so the default for Google applies.
    QCOMPARE(client->tokenUrl, QUrl("https://oauth2.googleapis.com/token"));
  }
};

// The guiless main sets up a QCoreApplication, which gives the event loop that sockets and timers
// need, without a display.
QTEST_GUILESS_MAIN(GoogleDriveSinkTest)
#include "GoogleDriveSinkTest.moc"
