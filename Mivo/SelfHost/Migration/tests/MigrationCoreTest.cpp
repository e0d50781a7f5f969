// The pure rules of the migration: the checkpoint's exact shape and strict loading, batched
// saves, request URLs, page items and cursors, media ids and their rewrite, member lists,
// deterministic ids, the survey summary and the missing families, and what of one library another
// holds by the ids the migration copies under.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationCheckpoint.hpp"
#include "SelfHost/Migration/MigrationDocuments.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "SelfHost/Migration/MigrationInventory.hpp"
#include "SelfHost/Migration/MigrationTypes.hpp"

using namespace mivo;

namespace {

// Text that is malformed or not an object yields an empty object without complaint, so a slip in a
// literal shows up as a comparison with {}.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Has at least one entry in each part of the checkpoint: an unfinished and a finished family, a
// media mapping, two done keys and a cursor. The progress numbers are done, total, skipped and
// finished, in that order. Called afresh for each use, so changing one copy does not affect
// another.
MigrationCheckpoint sample() {
  MigrationCheckpoint c;
  c.direction = MigrationDirection::selfHostedToCloud;
  c.progress[MigrationFamily::bookmarks] = FamilyProgress{40, 100, 3, false};
  c.progress[MigrationFamily::media] = FamilyProgress{2, 2, 0, true};
  c.mediaMap[QStringLiteral("m1")] = QStringLiteral("d1");
  c.done = {QStringLiteral("bookmarks:b1"), QStringLiteral("day:2026-01-02")};
  c.cursors[QStringLiteral("bookmarks:list")] = QStringLiteral("abc");
  return c;
}

}  // namespace

class MigrationCoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void checkpointShapeIsExact() {
    // Read back with Qt's own parser and not with decode, so a mistake shared by encode and decode
    // cannot hide here.
    const QJsonObject root = QJsonDocument::fromJson(sample().encode()).object();
    QCOMPARE(root.keys(), (QStringList{"cursors", "direction", "done", "mediaMap", "progress"}));
    QCOMPARE(root.value("direction").toString(), QStringLiteral("selfHostedToCloud"));
    const QJsonArray progress = root.value("progress").toArray();
    // Two families give four elements, a name followed by its object for each.
    QCOMPARE(progress.size(), 4);  // a flat list of pairs, never an object
    // Media comes first although sample() sets bookmarks first, since the progress map is ordered
    // by the enumerators.
    QCOMPARE(progress[0].toString(), QStringLiteral("media"));
    QCOMPARE(progress[1].toObject(), parse(R"({"done":2,"total":2,"skipped":0,"finished":true})"));
    QCOMPARE(progress[2].toString(), QStringLiteral("bookmarks"));
    QCOMPARE(root.value("mediaMap").toObject(), parse(R"({"m1":"d1"})"));
    QCOMPARE(root.value("cursors").toObject(), parse(R"({"bookmarks:list":"abc"})"));
    QVERIFY(!sample().encode().contains('\n'));
    // The full round trip, compared field by field.
    QCOMPARE(MigrationCheckpoint::decode(sample().encode()), std::optional(sample()));
    // Keys and ids carry any text.
    MigrationCheckpoint odd = sample();
    // Covers what a hand-written encoder could get wrong: a quote, a backslash, a newline, a tab,
    // the control character U+0001 followed by a plain f, accented and Chinese letters, and a
    // character outside the basic plane, which takes two QChars.
    odd.done.insert(QStringLiteral("record:notes:a\"b\\c\nd\te\u0001f \u00e9\u4e2d\U0001F600"));
    odd.mediaMap[QStringLiteral("x\"y")] = QStringLiteral("\\");
    odd.cursors[QStringLiteral("records:notes")] = QStringLiteral("updated:2026|\u00fc");
    QCOMPARE(MigrationCheckpoint::decode(odd.encode()), std::optional(odd));
    QVERIFY(QJsonDocument::fromJson(odd.encode()).isObject());
  }

  void checkpointLoadingIsStrict_data() {
    QTest::addColumn<QByteArray>("json");
    // The one acceptable text. The other rows mostly change a single thing in this form, so a
    // rejection can be put down to that change.
    const char* valid =
        R"({"direction":"cloudToSelfHosted","progress":["media",{"done":1,"total":2,"skipped":0,"finished":false}],"mediaMap":{},"done":[],"cursors":{}})";
    QTest::newRow("progress as an object") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":{},"mediaMap":{},"done":[],"cursors":{}})");
    QTest::newRow("no cursors") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":[],"mediaMap":{},"done":[]})");
    // A family name with no object after it, one element where two are needed.
    QTest::newRow("odd progress") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":["media"],"mediaMap":{},"done":[],"cursors":{}})");
    // An unknown family makes the whole checkpoint unreadable; it is not skipped, as its progress
    // would otherwise be lost without a trace.
    QTest::newRow("unknown family") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":["photos",{"done":1,"total":2,"skipped":0,"finished":false}],"mediaMap":{},"done":[],"cursors":{}})");
    QTest::newRow("unknown direction")
        << QByteArray(R"({"direction":"sideways","progress":[],"mediaMap":{},"done":[],"cursors":{}})");
    // Absent "finished" is refused and not taken as false.
    QTest::newRow("missing progress field") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":["media",{"done":1,"total":2,"skipped":0}],"mediaMap":{},"done":[],"cursors":{}})");
    // 1.5 must be refused and not rounded or cut to 1.
    QTest::newRow("fractional count") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":["media",{"done":1.5,"total":2,"skipped":0,"finished":false}],"mediaMap":{},"done":[],"cursors":{}})");
    QTest::newRow("done key not a string") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":[],"mediaMap":{},"done":[3],"cursors":{}})");
    QTest::newRow("media map value not a string") << QByteArray(
        R"({"direction":"cloudToSelfHosted","progress":[],"mediaMap":{"a":1},"done":[],"cursors":{}})");
    // The first 40 characters end inside the key "progress", as a file cut off during writing
    // might.
    QTest::newRow("truncated") << QByteArray(valid).left(40);
    QTest::newRow("valid control") << QByteArray(valid);
  }
  void checkpointLoadingIsStrict() {
    QFETCH(QByteArray, json);
    // The expected result comes from the row's name, so renaming the control row means changing
    // this text too.
    const bool control = QByteArray(QTest::currentDataTag()) == "valid control";
    QCOMPARE(MigrationCheckpoint::decode(json).has_value(), control);
    // Loading an unreadable file gives a fresh checkpoint of the asked direction.
    QTemporaryDir dir;
    // The file name has to match the one the loader builds for the direction, or the test would
    // pass merely because no file was found.
    QFile file(QDir(dir.path()).filePath(QStringLiteral("migration-cloudToSelfHosted.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    const MigrationCheckpoint loaded = loadCheckpoint(dir.path(), MigrationDirection::cloudToSelfHosted);
    QCOMPARE(loaded.direction, MigrationDirection::cloudToSelfHosted);
    // Empty progress tells a fresh checkpoint from a loaded one: the control holds an entry for
    // media, and only that row may keep it. The direction alone could not tell, since both have
    // the same.
    QCOMPARE(loaded.progress.empty(), !control);
  }

  void checkpointFilesAreSeparatePerDirection() {
    QTemporaryDir dir;
    // sample() carries selfHostedToCloud, and the file is named after the direction in the
    // checkpoint itself.
    QVERIFY(writeCheckpoint(dir.path(), sample()));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("migration-selfHostedToCloud.json"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("migration-cloudToSelfHosted.json"))));
    QCOMPARE(loadCheckpoint(dir.path(), MigrationDirection::selfHostedToCloud), sample());
    // With no file for this direction the loader gives an empty checkpoint and does not fall back
    // on the other direction's file.
    QVERIFY(loadCheckpoint(dir.path(), MigrationDirection::cloudToSelfHosted).done.empty());
    // The folder is never created; a missing one fails quietly.
    QVERIFY(!writeCheckpoint(dir.filePath(QStringLiteral("absent")), sample()));
    QVERIFY(!QDir(dir.filePath(QStringLiteral("absent"))).exists());
  }

  void retryDropsOnlyTheFamilysCursors() {
    MigrationCheckpoint c;
    c.cursors = {
        {"records:notes", "1"}, {"records:picks", "2"}, {"recordsX:a", "3"}, {"bookmarks:list", "4"}};
    // The match has to include the colon: "records:notes" and "records:picks" go, while
    // "recordsX:a" merely starts with the same letters and stays.
    c.dropCursors(MigrationFamily::records);
    QCOMPARE(c.cursors.size(), std::size_t(2));
    QVERIFY(c.cursors.contains("recordsX:a") && c.cursors.contains("bookmarks:list"));
  }

  void savesAreBatched() {
    QTemporaryDir dir;
    MigrationCheckpoint c;
    // The saver gets callbacks, not a copy, so a write takes the checkpoint as it is at that
    // moment. The captured folder and checkpoint are declared first and so outlive the saver.
    CheckpointSaver saver([&dir] { return dir.path(); }, [&c]() -> const MigrationCheckpoint& { return c; });
    // The loop never returns to the event loop, so the interval timer cannot fire in it and the
    // writes come from the number of requests alone.
    for (int i = 0; i < 250; ++i) {
      c.done.insert(QStringLiteral("bookmarks:%1").arg(i));
      saver.request();
    }
    QCOMPARE(saver.writes(), 2);  // after 100 and 200 units
    QVERIFY(saver.pending());
    // The file holds the state of the second write, 200 keys, while the checkpoint in memory
    // already has 250. The last 50 are what a crash here would cost.
    QCOMPARE(loadCheckpoint(dir.path(), c.direction).done.size(), std::size_t(200));
    // Writes the remaining 50 without waiting for another full batch or the timer.
    saver.flush();  // a stop writes what is pending
    QCOMPARE(saver.writes(), 3);
    QCOMPARE(loadCheckpoint(dir.path(), c.direction).done.size(), std::size_t(250));
    // A lone change is written by the timer within the interval.
    c.done.insert(QStringLiteral("bookmarks:late"));
    saver.request();
    // One request is far from a batch, so nothing is written yet; the next check lets the event
    // loop run until the timer writes it, with a second to spare.
    QCOMPARE(saver.writes(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(saver.writes(), 4, CheckpointSaver::kBatchIntervalMs + 1000);
    QVERIFY(loadCheckpoint(dir.path(), c.direction).done.contains(QStringLiteral("bookmarks:late")));
  }

  void requestURLs_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("leading slash") << "/bookmarks"
                                   << "https://h:8/v2/bookmarks";
    QTest::newRow("three pieces") << "collections/notes/records"
                                  << "https://h:8/v2/collections/notes/records";
    // The doubled slash leaves no empty segment in the URL.
    QTest::newRow("empty pieces dropped") << "day-dumps//2026-01-02/items"
                                          << "https://h:8/v2/day-dumps/2026-01-02/items";
    // The space, the question mark and the hash are escaped within their segment, so they cannot
    // begin a query or fragment, while the colon of "items:add" stays as it is.
    QTest::newRow("escaped piece") << "custom-collections/a b?#/items:add"
                                   << "https://h:8/v2/custom-collections/a%20b%3F%23/items:add";
  }
  void requestURLs() {
    QFETCH(QString, path);
    QFETCH(QString, url);
    // Compared fully encoded, because a prettier form of the URL would turn some escapes back into
    // characters and hide a mistake.
    QCOMPARE(MigrationHTTPClient::requestURL(QUrl("https://h:8/v2"), path, {}).toString(QUrl::FullyEncoded),
             url);
  }

  // A day's key is one segment of its routes whatever it holds; the server decodes it back.
  void dayDumpPaths_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url");
    QTest::newRow("date") << "2026-01-02"
                          << "https://h:8/v2/day-dumps/2026-01-02/items";
    // The slashes become %2F; left alone, they would split the key into three segments and address
    // another route.
    QTest::newRow("slash stays inside") << "2026/01/02"
                                        << "https://h:8/v2/day-dumps/2026%2F01%2F02/items";
    // With its slashes escaped, the key can no longer climb out of day-dumps: "..%2F..%2Fadmin" is
    // a single segment and not two steps up.
    QTest::newRow("climbing slash") << "../../admin"
                                    << "https://h:8/v2/day-dumps/..%2F..%2Fadmin/items";
    // The percent sign itself becomes %25, giving 50%252F. Left as 50%2F, the key would be decoded
    // by the server as "50/".
    QTest::newRow("percent") << "50%2F"
                             << "https://h:8/v2/day-dumps/50%252F/items";
    // The question mark and hash must be escaped to stay in the path; the equals sign has no
    // special meaning there and stays.
    QTest::newRow("query and fragment") << "a b?x=1#f"
                                        << "https://h:8/v2/day-dumps/a%20b%3Fx=1%23f/items";
    QTest::newRow("unicode") << QString::fromUtf8("t\u00e4g") << "https://h:8/v2/day-dumps/t%C3%A4g/items";
  }
  void dayDumpPaths() {
    QFETCH(QString, key);
    QFETCH(QString, url);
    // Runs both steps together, since what counts is their joint result: dayDumpPath keeps the key
    // in one segment and requestURL must not escape it a second time.
    const QUrl built = MigrationHTTPClient::requestURL(QUrl("https://h:8/v2"), dayDumpPath(key, "items"), {});
    QCOMPARE(built.toString(QUrl::FullyEncoded), url);
    // Decoding the path once must return the key exactly as it was, which would fail if it had
    // been escaped twice or not at all.
    QCOMPARE(built.path(QUrl::FullyDecoded),
             QStringLiteral("/v2/day-dumps/") + key + QStringLiteral("/items"));
  }

  void emptyOrDotKeysBuildNoPath() {
    // An empty key would vanish from the path and a dot key would be resolved as a path step, so
    // neither can name a day. Escaping does not help, as a dot needs no escape.
    for (const QString& key : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
      bool threw = false;
      try {
        dayDumpPath(key, QStringLiteral("items"));
      } catch (const MigrationHTTPError& e) {
        // Only the invalidURL kind counts as the refusal; another kind leaves threw false and
        // fails the check.
        threw = e.kind() == MigrationHTTPError::Kind::invalidURL;
      }
      QVERIFY2(threw, qPrintable(key));
    }
  }

  void queryAndDotSegments() {
    const QUrl withQuery = MigrationHTTPClient::requestURL(QUrl("https://h/v2"), "bookmarks",
                                                           {{"limit", "100"}, {"cursor", "a&b=c"}});
    // The & and = inside the cursor are escaped, so the server reads two parameters and not three.
    QCOMPARE(withQuery.query(QUrl::FullyEncoded), QStringLiteral("limit=100&cursor=a%26b%3Dc"));
    // No parameters means no question mark at all, not an empty query.
    QVERIFY(!MigrationHTTPClient::requestURL(QUrl("https://h/v2"), "bookmarks", {}).hasQuery());
    bool threw = false;
    try {
      // Here the slashes are real separators, so ".." is a segment of its own and the path is
      // refused instead of being resolved to /v2/admin.
      MigrationHTTPClient::requestURL(QUrl("https://h/v2"), "media/../admin", {});
    } catch (const MigrationHTTPError& e) {
      threw = e.kind() == MigrationHTTPError::Kind::invalidURL;
    }
    QVERIFY(threw);
  }

  void plainHTTPOnlyOnLoopback_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("127.0.0.1") << "http://127.0.0.1:9000/v2" << true;
    QTest::newRow("127.8.0.1") << "http://127.8.0.1:9000/v2" << true;
    QTest::newRow("::1") << "http://[::1]:9000/v2" << true;
    QTest::newRow("localhost") << "http://localhost:9000/v2" << true;
    QTest::newRow("LAN address") << "http://192.168.1.4:9000/v2" << false;
    // A host name other than localhost is not accepted, even one that may well belong to this
    // machine.
    QTest::newRow("name") << "http://mac.local:9000/v2" << false;
    // The question is whether the URL is plain HTTP to this machine, so an https URL answers false
    // wherever it points.
    QTest::newRow("https is not plain") << "https://127.0.0.1/v2" << false;
  }
  void plainHTTPOnlyOnLoopback() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(MigrationHTTPClient::isLoopbackHTTP(QUrl(url)), allowed);
  }

  void transferURLsStayOnTheServersOrigin() {
    MigrationEndpoint selfHost{QUrl("https://127.0.0.1:7443/v2"), MigrationEndpoint::Credential::bearer, "t",
                               true, QStringLiteral("ab")};
    MigrationHTTPClient pinned(selfHost, {});
    // Same scheme, host and port as the base; the path and query are free. The three URLs after it
    // differ in port, host and scheme in turn, and one difference is enough to refuse.
    QVERIFY(pinned.acceptsTransferURL(QUrl("https://127.0.0.1:7443/v2/media/x/content?t=1")));
    QVERIFY(!pinned.acceptsTransferURL(QUrl("https://127.0.0.1:7444/v2/media/x/content")));
    QVERIFY(!pinned.acceptsTransferURL(QUrl("https://evil.example/v2/media/x/content")));
    QVERIFY(!pinned.acceptsTransferURL(QUrl("http://127.0.0.1:7443/v2/media/x/content")));
    // A cloud library may hand out URLs on a storage host of its own choosing, so the host is not
    // compared, but a file URL is still refused: a reply must not make the client read a local
    // path.
    MigrationHTTPClient cloud(
        MigrationEndpoint{
            QUrl("https://api.example/v2"), MigrationEndpoint::Credential::cloud, {}, false, std::nullopt},
        {});
    QVERIFY(cloud.acceptsTransferURL(QUrl("https://storage.example/signed?x=1")));
    QVERIFY(!cloud.acceptsTransferURL(QUrl("file:///etc/passwd")));
  }

  void errorDescriptions() {
    // The reply's text is cut to its first 200 characters, here 200 of 300, so a long error page
    // does not fill the error list.
    QCOMPARE(MigrationHTTPError::http(503, QString(300, QLatin1Char('x'))).description(),
             QStringLiteral("HTTP 503: ") + QString(200, QLatin1Char('x')));
    QCOMPARE(MigrationHTTPError::decoding("no HTTP response").description(),
             QStringLiteral("Unreadable reply: no HTTP response"));
    QCOMPARE(MigrationHTTPError::unauthenticated().description(),
             QStringLiteral(
                 "Not signed in to Mivo Cloud. Sign in first \u2014 the migration only reads your cloud "
                 "library."));
    QCOMPARE(MigrationHTTPError::invalidURL().description(), QStringLiteral("Bad request URL."));
    // The given text is the whole description, with no prefix added.
    QCOMPARE(MigrationHTTPError::unavailable("x").description(), QStringLiteral("x"));
  }

  void pageItemsAndCursors_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("cursor");
    QTest::newRow("data array") << R"({"data":[{},{}],"paging":{"nextCursor":"n"}})"
                                << "data" << 2 << "n";
    // The list may lie directly under "data" or one level deeper in "items"; both forms are read
    // with the same key.
    QTest::newRow("data.items") << R"({"data":{"items":[{}]},"paging":{}})"
                                << "data" << 1 << "";
    QTest::newRow("items key") << R"({"items":[{},{},{}]})"
                               << "items" << 3 << "";
    // The key is not a hint: a list under another name is not found and the page counts as empty.
    QTest::newRow("items under data key") << R"({"items":[{}]})"
                                          << "data" << 0 << "";
    // One element that is not an object voids the whole list, so the result is 0 and not 1.
    QTest::newRow("number among objects") << R"({"data":[{},3]})"
                                          << "data" << 0 << "";
    // A null, empty or numeric cursor, or a paging value that is not an object, means the last
    // page. Taking one of them as a cursor could ask for the same page again and again.
    QTest::newRow("null cursor") << R"({"data":[],"paging":{"nextCursor":null}})"
                                 << "data" << 0 << "";
    QTest::newRow("empty cursor") << R"({"data":[],"paging":{"nextCursor":""}})"
                                  << "data" << 0 << "";
    QTest::newRow("numeric cursor") << R"({"data":[],"paging":{"nextCursor":5}})"
                                    << "data" << 0 << "";
    QTest::newRow("paging not object") << R"({"data":[],"paging":"x"})"
                                       << "data" << 0 << "";
  }
  void pageItemsAndCursors() {
    QFETCH(QString, reply);
    QFETCH(QString, key);
    QFETCH(int, items);
    QFETCH(QString, cursor);
    const QJsonObject object = parse(reply.toUtf8().constData());
    QCOMPARE(pageItems(object, key).size(), items);
    // A missing cursor is compared as an empty string, which is how the rows write it.
    QCOMPARE(nextCursor(object).value_or(QString()), cursor);
  }

  void mediaIDsAndTypes() {
    const QJsonObject save = parse(R"({"primaryMediaId":"p","thumbnailMediaId":"","mediaObjectId":"m",
        "media_object_id":"s","mimeType":"image/png",
        "mediaItems":[{"mediaObjectId":"p"},{"id":"only-id","mimeType":"image/gif"},{"mediaObjectId":""},{"x":1}]})");
    // The four fields of the save come first, in a fixed order and without the empty thumbnail,
    // then the elements of mediaItems. An element uses mediaObjectId before id, and one with
    // neither is left out. The second "p" and the empty string stay in the list, so whoever uses
    // it has to deal with duplicates and empty ids.
    QCOMPARE(mediaIDs(save), (QStringList{"p", "m", "s", "p", "only-id", ""}));
    QCOMPARE(mediaMimeType("p", save), std::nullopt);  // its element has no type: not the save's
    QCOMPARE(mediaMimeType("only-id", save), std::optional<QString>("image/gif"));
    // "m" is not among the mediaItems, so the type of the save itself applies to it.
    QCOMPARE(mediaMimeType("m", save), std::optional<QString>("image/png"));
    // As with pages, a number among the elements voids the whole list, including the valid "a".
    QVERIFY(mediaIDs(parse(R"({"mediaItems":[{"mediaObjectId":"a"},3]})")).isEmpty());
  }

  void mediaReferencesAreRewritten() {
    QJsonObject doc = parse(R"({"primaryMediaId":"a","thumbnailMediaId":"unknown","mediaObjectId":7,
        "media_object_id":"b","title":"a",
        "mediaItems":[{"mediaObjectId":"a","n":1},{"id":"b"},{"mediaObjectId":"c"}]})");
    // Only reference fields change. The title "a" stays although it equals a mapped id, as do an
    // id without a mapping, the number 7, and the "id" of a media item, which is not treated as a
    // reference here.
    rewriteMediaReferences(doc, {{"a", "A"}, {"b", "B"}});
    QCOMPARE(doc, parse(R"({"primaryMediaId":"A","thumbnailMediaId":"unknown","mediaObjectId":7,
        "media_object_id":"B","title":"a",
        "mediaItems":[{"mediaObjectId":"A","n":1},{"id":"b"},{"mediaObjectId":"c"}]})"));
    QJsonObject odd = parse(R"({"mediaItems":"a"})");
    // A mediaItems value of the wrong type passes through unchanged; the document is neither
    // refused nor repaired.
    rewriteMediaReferences(odd, {{"a", "A"}});
    QCOMPARE(odd, parse(R"({"mediaItems":"a"})"));
  }

  void documentIDsAndMembers() {
    std::set<QString> ids;
    // The id wins over documentId, so the first element adds "a" and not "x". The second falls
    // back to documentId, and the third has neither and adds nothing.
    collectDocumentIDs(
        parse(R"({"d":[{"id":"a","documentId":"x"},{"documentId":"b"},{"n":1}]})")["d"].toArray(), ids);
    QCOMPARE(ids, (std::set<QString>{"a", "b"}));
    QCOMPARE(collectionList(parse(R"({"data":{"collections":[{"id":"1"},{"id":"2"},{"id":"3"}]}})")).size(),
             3);
    QCOMPARE(collectionList(parse(R"({"data":[{"id":"1"}]})")).size(), 1);
    // Collections are looked for under "data" only, so the same list at the top level is not seen.
    QCOMPARE(collectionList(parse(R"({"collections":[{"id":"1"}]})")).size(), 0);
    // A member's bookmarkId is preferred, because its own id names the membership: the first gives
    // "b1", not "m1". Without a bookmarkId the id is used, and an element with neither is dropped.
    QCOMPARE(
        memberIDs(memberList(parse(
            R"({"data":{"items":[{"bookmarkId":"b1","id":"m1"},{"id":"b2"},{"x":1},{"bookmarkId":"b3"}]}})"))),
        (QStringList{"b1", "b2", "b3"}));
  }

  void deterministicIDs() {
    const QJsonObject a = parse(R"({"text":"hi","n":1})");
    const QJsonObject sameOtherOrder = parse(R"({"n":1,"text":"hi"})");
    const QString id = deterministicID("day:2026-01-02", a);
    // The form of a UUID, 36 characters in upper case with 4 hyphens, so it can stand where a
    // random one would.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
    QCOMPARE(id.count(QLatin1Char('-')), 4);
    // The order in which fields arrive must not matter, or the same item read twice would get two
    // ids and be copied twice.
    QCOMPARE(deterministicID("day:2026-01-02", sameOtherOrder), id);
    // The first argument is part of the id, so equal items on two days stay two items; the next
    // check does the same for a change of content.
    QVERIFY(deterministicID("day:2026-01-03", a) != id);
    QVERIFY(deterministicID("day:2026-01-02", parse(R"({"text":"hi","n":2})")) != id);
  }

  void surveySummaryAndMissing() {
    // The fields are counts, time and record breakdown. With the breakdown empty, the records
    // family uses its own nouns, and media is left out because its count is 0.
    MigrationSurvey survey{
        {{MigrationFamily::bookmarks, 2}, {MigrationFamily::records, 1}, {MigrationFamily::media, 0}},
        {},
        {}};
    QCOMPARE(survey.summary(), QStringLiteral("2 saves, 1 note or plan"));
    survey.counts[MigrationFamily::records] = 2;
    QCOMPARE(survey.summary(), QStringLiteral("2 saves, 2 notes, picks & plans"));
    QCOMPARE(MigrationSurvey{}.summary(), QStringLiteral("Nothing to copy"));
    // Told how the records are made up, each kind is counted by its own noun: 7 notes and 2
    // picks never read as "9 notes".
    survey.counts[MigrationFamily::records] = 9;
    // Given out of order and with a zero: the sentence still puts notes before picks and does not
    // mention plans.
    survey.records = {{"picks", 2}, {"notes", 7}, {"plans", 0}};
    QCOMPARE(survey.summary(), QStringLiteral("2 saves, 7 notes, 2 picks"));
    survey.counts[MigrationFamily::records] = 3;
    survey.records = {{"canvases", 1}, {"creatorDrafts", 2}};
    QCOMPARE(survey.summary(), QStringLiteral("2 saves, 1 canvas, 2 creator drafts"));
    survey.records = {{"elsewhere", 3}};  // a collection it has no noun for: the family's noun
    QCOMPARE(survey.summary(), QStringLiteral("2 saves, 3 notes, picks & plans"));
    // Bookmarks come before media in the sentence although the map holds media first, and a count
    // of 1 takes the singular.
    QCOMPARE(
        (MigrationSurvey{{{MigrationFamily::bookmarks, 1}, {MigrationFamily::media, 3}}, {}, {}}.summary()),
        QStringLiteral("1 save, 3 images"));
    // The first map is what was expected, the second what was found. Media is absent there and
    // counts as 0 of 2; bookmarks have 7 for 5, and a surplus is not a gap.
    const MigrationVerification v{{{MigrationFamily::media, 2}, {MigrationFamily::bookmarks, 5}},
                                  {{MigrationFamily::bookmarks, 7}}};
    QCOMPARE(v.missingFamilies(), std::vector<MigrationFamily>{MigrationFamily::media});
  }

  // Each family's units, counted at the source and looked for at the destination: by id, records
  // within their collection, media through the media map; a unit without an id is never there.
  void inventoriesFindUnitsByTheirIds_data() {
    QTest::addColumn<MigrationFamily>("family");
    QTest::addColumn<QByteArray>("source");       // JSON array of the source's units
    QTest::addColumn<QByteArray>("destination");  // JSON array of the destination's units
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("present");
    // The unit without an id counts at the source, giving 3, but cannot be matched, not even by an
    // identical unit at the destination. Only b2 is in both, so 1 is present.
    QTest::newRow("saves") << MigrationFamily::bookmarks
                           << QByteArray(R"([{"id":"b1"},{"id":"b2"},{"url":"x"}])")
                           << QByteArray(R"([{"id":"b2"},{"id":"b7"},{"url":"x"}])") << 3 << 1;
    // Media are counted from the saves that refer to them. m1 is named by two saves but counts
    // once, so m1, m2 and m3 make 3.
    QTest::newRow("media of saves, through the map")
        << MigrationFamily::media
        << QByteArray(
               R"([{"id":"b1","primaryMediaId":"m1"},{"id":"b2","mediaItems":[{"mediaObjectId":"m1"},{"id":"m2"}]},{"id":"b3","thumbnailMediaId":"m3"}])")
        << QByteArray(R"([{"id":"b1","primaryMediaId":"d1"}])") << 3 << 2;
    // The source spells the key day_key and the destination dayKey, and they still match. The
    // empty unit adds to the count but never to the matches.
    QTest::newRow("days by either key")
        << MigrationFamily::dayDumps << QByteArray(R"([{"dayKey":"2026-01-02"},{"day_key":"2026-01-03"},{}])")
        << QByteArray(R"([{"dayKey":"2026-01-03"},{}])") << 3 << 1;
    QTest::newRow("records within their collection")
        << MigrationFamily::records << QByteArray(R"([{"documentId":"n1"},{"id":"n2"},{"title":"no id"}])")
        << QByteArray(R"([{"id":"n1","documentId":"n1"},{"title":"no id"}])") << 3 << 2;
    QTest::newRow("collections") << MigrationFamily::customCollections
                                 << QByteArray(R"([{"id":"c1"},{"name":"no id"}])")
                                 << QByteArray(R"([{"id":"c1"},{"name":"no id"}])") << 2 << 1;
  }
  void inventoriesFindUnitsByTheirIds() {
    QFETCH(MigrationFamily, family);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, destination);
    QFETCH(int, count);
    QFETCH(int, present);
    // Builds an inventory from one list through the same calls for source and destination. Saves
    // serve both media and bookmarks, because media have no list of their own; the collection name
    // matters only for records.
    const auto fill = [family](const QByteArray& json, const QString& collection) {
      const QJsonArray units = QJsonDocument::fromJson(json).array();
      LibraryInventory inventory;
      switch (family) {
        case MigrationFamily::media:
        case MigrationFamily::bookmarks:
          inventory.addSaves(units);
          break;
        case MigrationFamily::dayDumps:
          inventory.addDays(units);
          break;
        case MigrationFamily::records:
          inventory.addRecords(collection, units);
          break;
        case MigrationFamily::customCollections:
          inventory.addCollections(units);
          break;
      }
      return inventory;
    };
    // m1 and m2 were copied (the destination gave the copies ids of its own); m3 was not.
    const std::map<QString, QString> mediaMap{{"m1", "d1"}, {"m2", "d2"}};
    const LibraryInventory held = fill(source, "notes");
    QCOMPARE(countOf(held.counts(), family), count);
    // Asked of the source's inventory, with the destination as argument; the map leads from source
    // media ids to destination ids, so the two sides cannot be swapped.
    QCOMPARE(countOf(held.presentIn(fill(destination, "notes"), mediaMap), family), present);
    // The same ids in another record collection are other records.
    if (family == MigrationFamily::records) {
      // The destination's units are unchanged and only their collection differs, so this 0 can
      // come from nothing but the collection being part of a record's identity.
      QCOMPARE(countOf(held.presentIn(fill(destination, "picks"), mediaMap), family), 0);
      QCOMPARE(held.recordCounts(), (RecordCounts{{"notes", 3}}));
    }
    // An empty destination holds nothing of it.
    QCOMPARE(countOf(held.presentIn(LibraryInventory(), {}), family), 0);
  }

  void sheetRowsAndErrorTexts() {
    QTemporaryDir dir;
    LibraryMigrator::Environment env;
    // The migrator asks for its folder through this callback, which keeps the checkpoint files of
    // this test in the temporary directory.
    env.checkpointFolder = [&dir] { return dir.path(); };
    LibraryMigrator m(env);
    // Fetches the rows anew at each call, so the checks see the current state. Rows follow the run
    // order: 0 is media, 1 bookmarks, 3 records.
    auto row = [&m](int index) { return m.progressRows().at(index).toMap(); };
    QCOMPARE(row(1).value("label").toString(), QStringLiteral("Bookmarks"));
    QCOMPARE(row(1).value("stateWord").toString(), QStringLiteral("Waiting"));
    m.markFinished(MigrationFamily::bookmarks);
    // Finished with a total of 0 means there was nothing to copy, which reads differently from a
    // family that has not begun.
    QCOMPARE(row(1).value("stateWord").toString(), QStringLiteral("Nothing to move"));
    QVERIFY(row(1).value("finished").toBool());
    QCOMPARE(loadCheckpoint(dir.path(), MigrationDirection::cloudToSelfHosted)
                 .progress.at(MigrationFamily::bookmarks)
                 .finished,
             true);  // finishing a family is a stop: written at once
    // The total is deliberately too small: three done and one skipped make 4 units out of 2, as
    // when a library grows after it was counted.
    m.setTotal(MigrationFamily::media, 2);
    for (int i = 0; i < 3; ++i) m.markDone(MigrationFamily::media);
    m.markSkipped(MigrationFamily::media);
    QCOMPARE(row(0).value("value").toDouble(), 1.0);  // a full bar
    // A skipped unit counts as done too, so the text says 4 and not 3. Unlike the bar's value, the
    // numbers are not capped at the total.
    QCOMPARE(row(0).value("countText").toString(), QStringLiteral("4/2 \u00b7 1 already there"));
    QCOMPARE(row(3).value("label").toString(), QStringLiteral("Notes, picks, plans & canvases"));

    m.recordError(MigrationFamily::records, "n1", MigrationHTTPError::http(500, "boom"));
    QCOMPARE(m.errorCountLine(), QStringLiteral("1 item could not be copied."));
    m.recordError(MigrationFamily::customCollections, "c1", MigrationHTTPError::invalidURL());
    QCOMPARE(m.errorCountLine(), QStringLiteral("2 items could not be copied."));
    // A row joins the family's label, the item's id and the error's description, in the order in
    // which the errors were recorded.
    QCOMPARE(m.errorRows().at(0).toString(),
             QStringLiteral("Notes, picks, plans & canvases: n1 \u2014 HTTP 500: boom"));
    QCOMPARE(m.errorRows().at(1).toString(), QStringLiteral("Collections: c1 \u2014 Bad request URL."));
    // Without a direction a retry changes nothing, not even the phase.
    m.retryFailed();
    QCOMPARE(m.phaseName(), QStringLiteral("idle"));
  }
};

// Needs no window system: the core application is enough for the event loop and the saver's timer.
QTEST_GUILESS_MAIN(MigrationCoreTest)
#include "MigrationCoreTest.moc"
