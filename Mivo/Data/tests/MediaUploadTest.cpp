// Media upload: the request bodies and keys of the three steps, the byte transfer (streamed
// from a file, no credentials, refused addresses), failures, and the whole road against a real
// mivo-zuvaduv: upload, signed read URL, image loaded.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "Data/MivoImageLoader.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Data/V2MediaUploadAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;

namespace {

// Malformed JSON, or a top level that is no object, comes back as an empty object: a field check
// then fails as a plain mismatch instead of crashing.
QJsonObject object(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

// A new QImage holds uninitialised pixels, so the fill is what makes the bytes the same on each
// run. The result is a real PNG: the server test decodes it again and checks its size.
QByteArray pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  return mivo::testing::pngBytes(image);
}

// A self-host environment whose stub server plays the media protocol; the upload slot points
// at `uploadURL` (the stub itself when empty).
struct StubFixture {
  // The handler captures `this` and reads `server` while that member is still being built. This
  // works because it runs only once a request arrives, and it means a fixture must stay where it
  // was made.
  explicit StubFixture(const QString& uploadURL = {}, int putStatus = 200)
      : server([this, uploadURL, putStatus](const RecordedRequest& request) {
          if (request.target.endsWith("/media/upload-url")) {
            const QString url =
                uploadURL.isEmpty() ? server.baseURL() + QStringLiteral("/media/tok/upload") : uploadURL;
            return ScriptedAnswer{
                200, "{\"data\":{\"mediaObjectId\":\"slot-1\",\"uploadUrl\":\"" + url.toUtf8() + "\"}}"};
          }
          // Matched by method alone, whatever the path, so `putStatus` decides how the byte
          // transfer ends while the slot and finalize answers stay good.
          if (request.method == "PUT") return ScriptedAnswer{putStatus, ""};
          // The id differs from the slot's "slot-1" on purpose, so a test can tell which of the
          // two answers the caller was given.
          if (request.target.endsWith("/media/finalize"))
            return ScriptedAnswer{200, "{\"data\":{\"mediaObjectId\":\"final-1\"}}"};
          return ScriptedAnswer{404, "{}"};
        }),
        uploads(*env.client) {
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
  }
  // Matches anywhere in the target and keeps the order of arrival, so `value(1)` is the second
  // attempt's request. With no match, `value(0)` is a default record and the comparisons fail
  // without an out-of-range read. The slot path "/media/upload-url" does not contain
  // "/media/tok/upload", so the two steps stay apart.
  QList<RecordedRequest> requestsTo(const QByteArray& suffix) const {
    QList<RecordedRequest> found;
    for (const auto& request : server.requests) {
      if (request.target.contains(suffix)) found.push_back(request);
    }
    return found;
  }
  // Declaration order matters: `uploads` is built from `*env.client`, so `env` has to come first.
  // Destruction runs the other way, and `uploads` goes before the server and the client.
  Environment env;
  FakeHttpServer server;
  V2MediaUploadAPI uploads;
};

}  // namespace

// Slots that send requests build their own server and environment, so request counts start at zero
// and no slot depends on another having run.
class MediaUploadTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void roles() {
    for (const QString& raw :
         {QStringLiteral("primary"), QStringLiteral("file"), QStringLiteral("voice_note"),
          QStringLiteral("day_dump"), QStringLiteral("thumbnail"), QStringLiteral("video")}) {
      const auto role = V2MediaUploadAPI::roleFromRawValue(raw);
      QVERIFY(role);
      QCOMPARE(V2MediaUploadAPI::rawValue(*role), raw);
    }
    // Matching is by exact case: "primary" is a role, "Primary" gives an empty optional.
    QVERIFY(!V2MediaUploadAPI::roleFromRawValue(QStringLiteral("Primary")));
  }

  // Pins the floor and the growth, not the formula. Zero bytes still get 60 seconds; 1 GiB
  // (1,073,741,824 bytes) must get more than 3,600, since a limit of one hour would demand about
  // 298 kB every second.
  void deadlineGrowsWithSize() {
    QCOMPARE(V2MediaUploadAPI::transferDeadlineSeconds(0), 60);
    QVERIFY(V2MediaUploadAPI::transferDeadlineSeconds(1LL << 30) > qint64{60} * 60);
    QVERIFY(V2MediaUploadAPI::transferDeadlineSeconds(200LL << 20) >
            V2MediaUploadAPI::transferDeadlineSeconds(100LL << 20));
  }

  void fileIsStreamedThroughTheThreeSteps() {
    StubFixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    const QByteArray bytes = pngBytes(40, 30);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes QFile's buffer. Without it the upload could read a file that is still short,
    // and the size and body checks below would fail.
    file.close();

    const QString id =
        await(f.uploads.uploadFile(path, QStringLiteral("image/png"), V2MediaUploadAPI::Role::primary));
    QCOMPARE(id, QStringLiteral("final-1"));  // the finalize answer's id, not the slot's

    const RecordedRequest slot = f.requestsTo("/media/upload-url").value(0);
    const QJsonObject slotBody = object(slot.body);
    QCOMPARE(slotBody.value(QStringLiteral("role")).toString(), QStringLiteral("primary"));
    QCOMPARE(slotBody.value(QStringLiteral("mimeType")).toString(), QStringLiteral("image/png"));
    QCOMPARE(slotBody.value(QStringLiteral("sizeBytes")).toInteger(), bytes.size());
    QCOMPARE(slotBody.value(QStringLiteral("visibility")).toString(), QStringLiteral("private"));
    QVERIFY(!slotBody.contains(QStringLiteral("bookmarkId")));
    // The key travels twice, as a header and in the body, and both must be the same value.
    QCOMPARE(slot.header("Idempotency-Key"),
             slotBody.value(QStringLiteral("clientRequestId")).toString().toUtf8());

    const RecordedRequest put = f.requestsTo("/media/tok/upload").value(0);
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.body, bytes);
    QCOMPARE(put.header("Content-Length"), QByteArray::number(bytes.size()));
    QCOMPARE(put.header("Content-Type"), QByteArray("image/png"));
    // The PUT goes to whatever address the slot answer names, which may be another host, so
    // neither the server's token nor the request key may go with it.
    QVERIFY(!put.hasHeader("Authorization"));
    QVERIFY(!put.hasHeader("Idempotency-Key"));

    const RecordedRequest finalize = f.requestsTo("/media/finalize").value(0);
    const QJsonObject finalBody = object(finalize.body);
    // Finalize refers to the id the slot answer gave; "final-1" exists only once this request is
    // answered.
    QCOMPARE(finalBody.value(QStringLiteral("mediaObjectId")).toString(), QStringLiteral("slot-1"));
    QCOMPARE(finalBody.value(QStringLiteral("slot")).toString(), QStringLiteral("primary"));
    // No duration was passed, so the whole object is left out. A duration of 0 does send it, as
    // the next test shows.
    QVERIFY(!finalBody.contains(QStringLiteral("clientMetadata")));
    QVERIFY(!finalBody.contains(QStringLiteral("bookmarkId")));
    // Slot and finalize are separate requests, each with its own key; one shared key would make
    // them look like repeats of each other.
    QVERIFY(finalBody.value(QStringLiteral("clientRequestId")) !=
            slotBody.value(QStringLiteral("clientRequestId")));
  }

  void emptyDataAndZeroDuration() {
    StubFixture f;
    (void)await(
        f.uploads.upload(QByteArray(), QStringLiteral("audio/m4a"), V2MediaUploadAPI::Role::voice, 0));
    // The -1 default tells a missing field from a real zero: a plain toInt() gives 0 for both. The
    // duration check below relies on the same thing.
    QCOMPARE(
        object(f.requestsTo("/media/upload-url").value(0).body).value(QStringLiteral("sizeBytes")).toInt(-1),
        0);
    QCOMPARE(f.requestsTo("/media/tok/upload").value(0).header("Content-Length"), QByteArray("0"));
    const QJsonObject finalBody = object(f.requestsTo("/media/finalize").value(0).body);
    QCOMPARE(finalBody.value(QStringLiteral("clientMetadata"))
                 .toObject()
                 .value(QStringLiteral("durationMs"))
                 .toInt(-1),
             0);
  }

  // Passing the same RequestIds again marks a retry of one action. The stub does not merge
  // repeats, so both attempts arrive in full and their keys can be compared.
  void oneUserActionKeepsItsKeys() {
    StubFixture f;
    const auto ids = V2MediaUploadAPI::RequestIds::fresh();
    for (int attempt = 0; attempt < 2; ++attempt)
      (void)await(f.uploads.upload("x", QStringLiteral("text/plain"), V2MediaUploadAPI::Role::file,
                                   std::nullopt, ids));
    const auto slotRequests = f.requestsTo("/media/upload-url");
    QCOMPARE(slotRequests.size(), 2);
    QCOMPARE(slotRequests[0].header("Idempotency-Key"), ids.uploadSlot.toUtf8());
    QCOMPARE(slotRequests[1].header("Idempotency-Key"), ids.uploadSlot.toUtf8());
    QCOMPARE(f.requestsTo("/media/finalize").value(1).header("Idempotency-Key"), ids.finalize.toUtf8());
  }

  void refusedUploadAddressesGetNoBytes_data() {
    QTest::addColumn<QString>("uploadURL");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("ftp") << QStringLiteral("ftp://files.example.com/u");
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://uploads.example.com/u");
    // Must be refused, not completed with the server's address: completed, it would reach the
    // stub, which answers any PUT with 200, and the request count would be 3 instead of 1.
    QTest::newRow("relative") << QStringLiteral("/v2/media/tok/upload");
  }
  void refusedUploadAddressesGetNoBytes() {
    QFETCH(QString, uploadURL);
    StubFixture f(uploadURL);
    QVERIFY_THROWS_EXCEPTION(
        V2MediaUploadError,
        await(f.uploads.upload("secret", QStringLiteral("text/plain"), V2MediaUploadAPI::Role::file)));
    QCOMPARE(f.server.requests.size(), 1);  // the slot request only: no bytes, no finalize
  }

  // A try block instead of the exception macro, because the error's text is checked too: the user
  // reads a general sentence without the status 403. Finalize must not follow, as there are no
  // stored bytes to finalize.
  void refusedPutFailsTheUpload() {
    StubFixture f({}, 403);
    try {
      (void)await(f.uploads.upload("x", QStringLiteral("text/plain"), V2MediaUploadAPI::Role::file));
      QFAIL("the upload succeeded");
    } catch (const V2MediaUploadError& error) {
      QCOMPARE(error.localizedDescription(), QStringLiteral("The file could not be uploaded to Mivo."));
    }
    QVERIFY(f.requestsTo("/media/finalize").isEmpty());
  }

  // Zero requests means the file is checked before a slot is asked for, so a bad path leaves no
  // unused slot on the server.
  void missingFileFailsBeforeAnyRequest() {
    StubFixture f;
    QVERIFY_THROWS_EXCEPTION(
        V2MediaUploadError,
        await(f.uploads.uploadFile(QStringLiteral("/nonexistent/photo.png"), QStringLiteral("image/png"),
                                   V2MediaUploadAPI::Role::primary)));
    QCOMPARE(f.server.requests.size(), 0);
  }

  void mediaSaveBody() {
    FakeHttpServer server([](const RecordedRequest&) {
      return ScriptedAnswer{201, "{\"bookmark\":{\"id\":\"b9\",\"displayTitle\":\"Scan\"}}"};
    });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
    V2MediaUploadAPI uploads(*env.client);
    // Filled by position, so the order of the values matters. The third is the only one left
    // empty, and the checks below expect neither `previewText` nor `searchableText` in the body.
    V2MediaUploadAPI::BookmarkDescriptor descriptor{
        QStringLiteral("Scan"),      QStringLiteral("file"),  std::nullopt,
        QStringLiteral("Image"),     QStringLiteral("image"), QStringLiteral("image"),
        QStringLiteral("photo.fill")};
    const auto created = await(uploads.createMediaBookmark(descriptor, QStringLiteral("m1")));
    QCOMPARE(created.bookmark.id, QStringLiteral("b9"));
    const QJsonObject body = object(server.requests.value(0).body);
    QCOMPARE(body.value(QStringLiteral("mediaIntent")).toString(), QStringLiteral("upload"));
    QCOMPARE(body.value(QStringLiteral("primaryMediaId")).toString(), QStringLiteral("m1"));
    // The default is true, so a missing field fails here: false has to be sent explicitly.
    QCOMPARE(body.value(QStringLiteral("isTextOnly")).toBool(true), false);
    QVERIFY(!body.contains(QStringLiteral("previewText")));
    const QJsonObject details = body.value(QStringLiteral("details")).toObject();
    QCOMPARE(details.value(QStringLiteral("caption")).toString(), QStringLiteral("Scan"));
    QVERIFY(!details.contains(QStringLiteral("searchableText")));
    QCOMPARE(server.requests.value(0).header("Idempotency-Key"),
             body.value(QStringLiteral("clientRequestId")).toString().toUtf8());
    // The whole body, the request's own key aside, as the save encoder writes it.
    QJsonObject rest = body;
    // The key is new for each request and cannot stand in a fixed text. The remaining text is
    // stable because QJsonObject writes its keys in sorted order.
    rest.remove(QStringLiteral("clientRequestId"));
    QCOMPARE(
        QJsonDocument(rest).toJson(QJsonDocument::Compact),
        QByteArray(
            "{\"category\":\"Image\",\"contentTypeIcon\":\"photo.fill\",\"details\":{\"caption\":\"Scan\"},"
            "\"displayTitle\":\"Scan\",\"isTextOnly\":false,\"mediaIntent\":\"upload\",\"mediaKind\":"
            "\"image\",\"primaryMediaId\":\"m1\",\"sourcePlatform\":\"file\",\"type\":\"image\"}"));
  }

  void uploadReadURLAndImageAgainstTheServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Environment env;
    // Unlike the stub, this server has a fingerprint, which goes in where the other tests pass
    // nullopt.
    env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    V2MediaUploadAPI uploads(*env.client);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cover.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(800, 600));
    file.close();

    const QString id =
        await(uploads.uploadFile(path, QStringLiteral("image/png"), V2MediaUploadAPI::Role::primary));
    QVERIFY(!id.isEmpty());

    BookmarkSQLiteStore store(*env.cores, env.pool);
    V2MediaReadURLResolver resolver(*env.client, store);
    // The loader's folder lies inside the temporary directory and disappears with it.
    MivoImageLoader loader(*env.defaults, env.pool, dir.filePath(QStringLiteral("images")));
    const auto original = await(resolver.readURL(id, std::nullopt, std::nullopt));
    QVERIFY(original);
    QCOMPARE(await(loader.image(*original)).size(), QSize(800, 600));
    const auto thumb = await(resolver.readURL(id, V2MediaVariant::thumb160, std::nullopt));
    QVERIFY(thumb);
    const QImage small = await(loader.image(*thumb));
    // A bound on both sides, not an exact size: 800x600 scaled to fit 160 comes to 160x120.
    QVERIFY(small.width() <= 160 && small.height() <= 160);

    V2MediaUploadAPI::BookmarkDescriptor descriptor{QStringLiteral("Cover"),     QStringLiteral("file"),
                                                    QStringLiteral("A cover"),   QStringLiteral("Image"),
                                                    QStringLiteral("image"),     QStringLiteral("image"),
                                                    QStringLiteral("photo.fill")};
    const auto created = await(uploads.createMediaBookmark(descriptor, id));
    QCOMPARE(created.bookmark.displayTitle, QStringLiteral("Cover"));
    // Deleted last, since the read URLs and the bookmark above need the media to exist.
    await(uploads.deleteMedia(id));
  }
};

// The .moc include has to follow, because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there.
QTEST_MAIN(MediaUploadTest)
#include "MediaUploadTest.moc"
