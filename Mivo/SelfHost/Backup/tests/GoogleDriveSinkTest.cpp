// The Google Drive destination against a local stub of the Drive v3 API: a listing over two
// pages (files outside the set's layout left out), a multipart upload into the app-data folder,
// a resumable upload in three pieces, a download, 503 answers retried, and a refused token told
// as the account's problem. Also the connection's configuration file.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "SelfHost/Backup/GoogleDriveBackupSink.hpp"
#include "SelfHost/Backup/GoogleDriveConnection.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

// Joins a scripted server to a sink that points at it. The sink uses this object's network and its
// token callback captures this, so a Stub must outlive its sinks and stay where it is.
struct Stub {
  explicit Stub(std::function<ScriptedAnswer(const RecordedRequest&)> handler) : server(std::move(handler)) {}
  GoogleDriveBackupSink sink(GoogleDriveBackupSink::Options options = {}) {
    QUrl base(server.baseURL());
    // The path is dropped so that the sink's own paths start at the root, as the startsWith checks
    // on the targets expect.
    base.setPath(QString());
    options.apiBase = base;
    // Keeps the waits between attempts tiny; this and apiBase override whatever the test passed
    // in.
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

// The file is closed, and so flushed, when the function returns; the caller gets a path whose
// bytes are on disk.
QString writeTemp(QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile file(dir.filePath(name));
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return file.fileName();
}

}  // namespace

class GoogleDriveSinkTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void listsEveryPage() {
    Stub stub([](const RecordedRequest& r) {
      if (!r.target.contains("pageToken"))
        return ScriptedAnswer(200, R"({"files":[{"id":"1","name":"keyinfo.json","size":"5"},)"
                                   R"({"id":"x","name":"Vacation.jpg","size":"9"}],"nextPageToken":"p2"})");
      // This page has no nextPageToken, which must end the listing after two requests.
      return ScriptedAnswer(
          200,
          R"({"files":[{"id":"2","name":"chunks/a","size":"3"},{"id":"3","name":"manifests/m.json.enc"}]})");
    });
    auto sink = stub.sink();
    const auto entries = await(sink.list());
    // Four files are served and three expected: Vacation.jpg doesn't fit the set's layout.
    QCOMPARE(entries.size(), 3u);
    QCOMPARE(entries[0], (BackupSinkEntry{"keyinfo.json", 5}));
    QCOMPARE(entries[1], (BackupSinkEntry{"chunks/a", 3}));
    // The stub gives this file no size, which must come out as unknown and not as 0.
    QCOMPARE(entries[2], (BackupSinkEntry{"manifests/m.json.enc", std::nullopt}));
    QCOMPARE(stub.server.requests.size(), 2);
    QVERIFY(stub.server.requests[0].target.contains("spaces=appDataFolder"));
    QVERIFY(stub.server.requests[1].target.contains("pageToken=p2"));
    QCOMPARE(stub.server.requests[0].header("authorization"), QByteArray("Bearer token-1"));
  }

  void multipartUploadAndDownload() {
    Stub stub([](const RecordedRequest& r) {
      // Tested before the plain GET, since a download is a GET as well and would otherwise be
      // answered with a listing.
      if (r.method == "GET" && r.target.contains("alt=media"))
        return ScriptedAnswer(200, "chunk bytes", "application/octet-stream");
      // The empty listing means that no file has this name yet, so the upload has to create one
      // with POST; resumableUpload covers the PATCH of an existing file.
      if (r.method == "GET") return ScriptedAnswer(200, R"({"files":[]})");
      return ScriptedAnswer(200, R"({"id":"new-1"})");
    });
    QTemporaryDir dir;
    auto sink = stub.sink();
    await(sink.upload("chunks/ab", writeTemp(dir, "src", "chunk bytes")));
    // The reference is good only until the download below adds requests, as a growing list may
    // move its elements.
    const RecordedRequest& post = stub.server.requests.last();
    QCOMPARE(post.method, QByteArray("POST"));
    QVERIFY(post.target.startsWith("/upload/drive/v3/files?uploadType=multipart"));
    QVERIFY(post.header("content-type").startsWith("multipart/related; boundary="));
    QVERIFY(post.body.contains(R"("parents":["appDataFolder"])"));
    QVERIFY(post.body.contains(R"("name":"chunks/ab")"));
    QVERIFY(post.body.contains("chunk bytes"));
    // The id is known now: the download asks for the file's media directly.
    await(sink.download("chunks/ab", dir.filePath("back")));
    QVERIFY(stub.server.requests.last().target.startsWith("/drive/v3/files/new-1?alt=media"));
    QFile back(dir.filePath("back"));
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("chunk bytes"));
  }

  void resumableUpload() {
    int puts = 0;
    // Filled in after the stub exists, because the address depends on its server. The handler
    // captures it by reference and sees the final value once requests arrive.
    QString session;
    Stub stub([&](const RecordedRequest& r) {
      if (r.method == "GET")
        return ScriptedAnswer(200, R"({"files":[{"id":"f-9","name":"chunks/big","size":"1"}]})");
      // The Location header names the session address to which the pieces are then sent.
      if (r.method == "PATCH") return ScriptedAnswer(200, "", "text/plain", {{"Location", session.toUtf8()}});
      ++puts;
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
    // With both limits at 10, the 25 bytes are too large for multipart and go out as pieces of 10,
    // 10 and 5.
    options.multipartLimit = 10;
    options.resumableChunk = 10;
    auto sink = stub.sink(options);
    (void)await(sink.list());
    // The tail has its own letter, so the last body shows that the piece was read from offset 20.
    await(sink.upload("chunks/big", writeTemp(dir, "big", QByteArray(20, 'y') + QByteArray(5, 'z'))));
    const auto& requests = stub.server.requests;
    // One listing, one PATCH and three pieces: the upload takes the id f-9 from the earlier
    // listing and doesn't list again.
    QCOMPARE(requests.size(), 5);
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
      // Calls 1 and 2 are refused and call 3 is answered, so the listing succeeds without the
      // caller noticing.
      return ++calls < 3 ? ScriptedAnswer(503, R"({"error":{"message":"Backend Error"}})")
                         : ScriptedAnswer(200, R"({"files":[]})");
    });
    auto sink = busy.sink();
    QVERIFY(await(sink.list()).empty());
    QCOMPARE(calls, 3);

    int always = 0;
    Stub down([&always](const RecordedRequest&) {
      ++always;
      return ScriptedAnswer(503, R"({"error":{"message":"Backend Error"}})");
    });
    auto failing = down.sink();
    try {
      (void)await(failing.list());
      // Reached only if the listing returns instead of throwing.
      QFAIL("listed");
    } catch (const BackupSinkError& e) {
      QCOMPARE(e.description(),
               QStringLiteral("Listing the backup failed on Google Drive (503): Backend Error"));
    }
    // The sink gives up after the fifth attempt and reports the last answer's status and message.
    QCOMPARE(always, 5);

    Stub refused([](const RecordedRequest&) {
      return ScriptedAnswer(401, R"({"error":{"message":"Invalid Credentials"}})");
    });
    auto signedOut = refused.sink();
    try {
      (void)await(signedOut.list());
      QFAIL("listed");
    } catch (const BackupSinkError& e) {
      QCOMPARE(e.kind(), BackupSinkError::Kind::accountUnavailable);
      QCOMPARE(e.description(), QString::fromUtf8(kGoogleDriveUnauthorized));
    }
    // A 401 must not be retried, unlike the 503 above: a single request is made.
    QCOMPARE(refused.server.requests.size(), 1);
  }

  void connectionConfiguration() {
    QTemporaryDir dir;
    const QString config = dir.filePath("google-drive.json");
    // A missing file gives no client rather than an error.
    QVERIFY(!GoogleDriveConnection::readClient(config));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"clientId":" 123.apps.example ","clientSecret":"s"})");
    // Closing flushes the buffered text, without which readClient could find an empty file.
    file.close();
    const auto client = GoogleDriveConnection::readClient(config);
    QVERIFY(client);
    // The spaces around the id in the file are trimmed.
    QCOMPARE(client->clientId, QStringLiteral("123.apps.example"));
    // The file names no token address, so the default one applies.
    QCOMPARE(client->tokenUrl, QUrl("https://oauth2.googleapis.com/token"));
  }
};

// Runs without a GUI, so no display is needed; the event loop that the network calls rely on is
// still there.
QTEST_GUILESS_MAIN(GoogleDriveSinkTest)
#include "GoogleDriveSinkTest.moc"
