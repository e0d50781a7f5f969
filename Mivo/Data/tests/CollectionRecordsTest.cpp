// Collection records: the tolerant records envelope, the typed decoding of each record (bad
// ones skipped, none readable fails), the listing query, and listing, changing and deleting
// records against a real mivo-zuvaduv.
#include <QTest>
#include <nlohmann/json.hpp>

#include "Data/V2CollectionDataAPI.hpp"
#include "Data/V2Date.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::RecordedRequest;
using mivo::testing::rowsOrFailure;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;

namespace {

// A small model: a title and a date in the v2 form.
struct Board {
  QString title;
  // Seconds since 1970 in UTC: 2024-05-01T09:30:00Z is 1714555800.
  double createdAt = 0;
  // Throws when a member is missing or has the wrong type. decodeRecords relies on that to tell an
  // unreadable record from a good one, so a default value here would let bad records through.
  static Board decodeJSON(const QByteArray& bytes) {
    const auto object = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    return {QString::fromStdString(object.at("title").get<std::string>()),
            decodeV2DateMember(object.at("createdAt"))};
  }
  // Writes the date in the form decodeJSON reads, so a board that is sent to the server can be
  // read back.
  QByteArray encodeJSON() const {
    const nlohmann::json object = {{"title", title.toStdString()},
                                   {"createdAt", formatV2Date(createdAt).toStdString()}};
    return QByteArray::fromStdString(object.dump());
  }
};

const QByteArray kRecord = R"({"documentId":"r1","data":{"title":"A","createdAt":"2024-05-01T09:30:00Z"}})";

}  // namespace

class CollectionRecordsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void envelopes_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("count");  // -1: the answer fails
    const QByteArray list = "[" + kRecord + "]";
    // The list may stand in any of five places: under "records", "items" or "data", or under
    // "records" or "items" inside "data".
    QTest::newRow("records") << "{\"records\":" + list + "}" << 1;
    QTest::newRow("items") << "{\"items\":" + list + "}" << 1;
    QTest::newRow("data list") << "{\"data\":" + list + "}" << 1;
    QTest::newRow("data records") << "{\"data\":{\"records\":" + list + "}}" << 1;
    QTest::newRow("data items") << "{\"data\":{\"items\":" + list + "}}" << 1;
    QTest::newRow("empty data") << QByteArray("{\"data\":{}}") << 0;
    // A "data" that holds no list, whether an empty object or a text, means no records and not a
    // failure.
    QTest::newRow("data text") << QByteArray("{\"data\":\"x\"}") << 0;
    // Null counts as absent and the search goes on to "items"; a value of another type, as in the
    // next row, fails the answer.
    QTest::newRow("records null, items") << "{\"records\":null,\"items\":" + list + "}" << 1;
    QTest::newRow("records not a list") << QByteArray("{\"records\":5}") << -1;
    QTest::newRow("inner items not a list") << QByteArray("{\"data\":{\"items\":5}}") << -1;
    QTest::newRow("record without id") << QByteArray("{\"records\":[{\"data\":{}}]}") << -1;
    QTest::newRow("record without data") << QByteArray("{\"records\":[{\"documentId\":\"r\"}]}") << -1;
    // The exception to the strictness above: a record without an id fails the answer under
    // "records", but directly under "data" the answer still reads, with no records.
    QTest::newRow("data list with a bad record") << QByteArray("{\"data\":[{\"data\":{}}]}") << 0;
  }
  void envelopes() {
    QFETCH(QByteArray, answer);
    QFETCH(int, count);
    QCOMPARE(rowsOrFailure([&] { return V2CollectionRecordsResponseDTO::decodeV2(answer).records.size(); }),
             count);
  }

  void unreadableRecordsAreSkipped() {
    // The envelope accepts any JSON value as a record's data, even null, so all five get this far.
    // Typed decoding then drops b (text), c (null) and d (its date is a number), leaving a and e
    // in their order.
    const auto wire = V2CollectionRecordsResponseDTO::decodeV2(R"({"records":[
        {"documentId":"a","data":{"title":"A","createdAt":"2024-05-01T09:30:00Z"}},
        {"documentId":"b","data":"text"},
        {"documentId":"c","data":null},
        {"documentId":"d","data":{"title":"D","createdAt":1714555800}},
        {"documentId":"e","data":{"title":"E","createdAt":"2024-05-02T00:00:00.250Z"}}]})")
                          .records;
    const auto records = V2CollectionDataAPI::decodeRecords<Board>(wire, QStringLiteral("canvases"));
    QCOMPARE(records.size(), 2u);
    QCOMPARE(records[0].documentID, QStringLiteral("a"));
    QCOMPARE(records[0].model.createdAt, 1714555800.0);
    QCOMPARE(records[1].documentID, QStringLiteral("e"));
    // An empty list is a valid result. The failure tested next needs at least one record, with
    // none of them readable.
    QVERIFY(V2CollectionDataAPI::decodeRecords<Board>({}, QStringLiteral("canvases")).empty());
  }

  void noReadableRecordFails() {
    // Both records pass the envelope, but neither is a Board: one is a number, the other lacks its
    // members. Returning an empty list would make unreadable data look like an empty collection.
    const auto wire = V2CollectionRecordsResponseDTO::decodeV2(
                          R"({"records":[{"documentId":"a","data":1},{"documentId":"b","data":{}}]})")
                          .records;
    try {
      (void)V2CollectionDataAPI::decodeRecords<Board>(wire, QStringLiteral("canvases"));
      QFAIL("unreadable records were accepted");
    } catch (const V2CollectionDataError& error) {
      QCOMPARE(error.collection(), QStringLiteral("canvases"));
      QCOMPARE(error.localizedDescription(),
               QStringLiteral("Mivo production returned unreadable canvases records."));
    }
  }

  void listingAsksForTheFirstPage() {
    // Answers each request with the same single record; the test is about the address that was
    // asked for, which a real server would not show.
    FakeHttpServer server(
        [](const RecordedRequest&) { return ScriptedAnswer{200, "{\"records\":[" + kRecord + "]}"}; });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
    V2CollectionDataAPI collections(*env.client);
    const auto records = await(collections.records<Board>(QStringLiteral("canvases"), 100));
    QCOMPARE(records.size(), 1u);
    // value(0) gives an empty request if none arrived, so the comparison fails with a message
    // instead of reading past the end. The offset is written out even when it is 0.
    QCOMPARE(server.requests.value(0).target,
             QByteArray("/v2/collections/canvases/records?limit=100&offset=0"));
  }

  void recordsAgainstTheServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Environment env;
    env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    V2DynamicAPI dynamic(*env.client);
    V2CollectionDataAPI collections(*env.client);
    const Board board{QStringLiteral("Moodboard"), 1714555800};
    // The board goes through its own JSON into Qt's variant types, which the untyped API takes,
    // and is nested under "data" as in the records that are read back.
    const QVariantMap body{
        {QStringLiteral("data"), V2JSONValue::decode(board.encodeJSON()).foundationObject()}};
    const QVariant created = await(dynamic.post(QStringLiteral("collections/canvases/records"), body));
    // The created record may be wrapped in "record" or be the answer itself; both are accepted. If
    // neither gives an id, the check below prints the whole answer.
    const QVariantMap createdRecord = created.toMap().contains(QStringLiteral("record"))
                                          ? created.toMap().value(QStringLiteral("record")).toMap()
                                          : created.toMap();
    const QString id = createdRecord.value(QStringLiteral("documentId")).toString();
    QVERIFY2(!id.isEmpty(), qPrintable(QString::fromUtf8(V2JSONValue::fromAny(created).encode())));

    auto records = await(collections.records<Board>(QStringLiteral("canvases"), 100));
    QCOMPARE(records.size(), 1u);
    QCOMPARE(records[0].documentID, id);
    QCOMPARE(records[0].model.title, QStringLiteral("Moodboard"));

    await(collections.updateRecord(QStringLiteral("canvases"), id,
                                   Board{QStringLiteral("Renamed"), 1714555800}, QStringLiteral("Renamed")));
    // Listed again from the server, so the new title is shown to be stored and not just accepted.
    records = await(collections.records<Board>(QStringLiteral("canvases"), 100));
    QCOMPARE(records.at(0).model.title, QStringLiteral("Renamed"));

    await(collections.deleteRecord(QStringLiteral("canvases"), id));
    // Deleting the last record leaves a list that reads as empty and does not throw.
    QVERIFY(await(collections.records<Board>(QStringLiteral("canvases"), 100)).empty());
  }
};

QTEST_GUILESS_MAIN(CollectionRecordsTest)
#include "CollectionRecordsTest.moc"
