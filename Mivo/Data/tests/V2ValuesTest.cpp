// Server dates, the JSON value and its conversions, the decode step of typed answers and the
// failures of the one JSON reader it wraps, the "data" unwrapping, and the tokens of local
// searches.
#include <QDateTime>
#include <QTest>
#include <cmath>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>
#include "Data/JSONCoding.hpp"
#include "Data/SearchTokens.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2BookmarkRecords.hpp"
#include "Data/V2CollectionDataAPI.hpp"
#include "Data/V2Date.hpp"
#include "Data/V2JSONValue.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Data/V2ProfileRecords.hpp"
#include "Data/V2ResponseDecoding.hpp"

using namespace mivo;

namespace {
// Gives whole and fractional seconds since 1970 in UTC: "2024-05-01T12:51:30.123Z" is
// 1714567890123 ms and becomes 1714567890.123. Dividing by 1000.0 and not 1000 keeps the
// milliseconds. The parse is not checked, so pass only texts that Qt reads as ISO dates.
double utc(const char* iso) {
  return static_cast<double>(
             QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch()) /
         1000.0;
}
using OptDate = std::optional<double>;

// The smallest type that decodeResponse can build: it needs only a static decodeV2 taking the
// body. Both calls inside throw nlohmann exceptions, parse on a body that is not JSON or is empty
// and at on a missing "name"; the decodeStep rows rely on these coming out as the decoding case.
struct Probe {
  QString name;
  static Probe decodeV2(const QByteArray& body) {
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd());
    return {QString::fromStdString(json.at("name").get<std::string>())};
  }
};
}  // namespace

// Qt Test runs each private slot as a test, and a slot X once for each row that X_data adds, so
// the two names must stay paired. Column names and types must also agree with the QFETCH lines of
// X.
class V2ValuesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void datesFromTexts_data() {
    QTest::addColumn<QString>("text");
    // A row must stream exactly the declared column type, which is why the expected values are
    // wrapped in OptDate(...) instead of being given as bare numbers. OptDate() means that the
    // text is refused.
    QTest::addColumn<OptDate>("expected");
    // 1714567890, the same instant as in the numeric rows, so the ISO rows and the numeric rows
    // check each other.
    const double base = utc("2024-05-01T12:51:30Z");
    QTest::newRow("seconds with blanks") << " 1714567890\n" << OptDate(1714567890);
    QTest::newRow("milliseconds") << "1714567890123" << OptDate(1714567890.123);
    // Digits alone are never taken for a year: "2024" is 2024 seconds, 33 minutes and 44 seconds
    // after the start of 1970.
    QTest::newRow("year alone is a number") << "2024" << OptDate(2024);
    // The unit is chosen by size. Exactly 10000000000 still counts as seconds; one more is read as
    // milliseconds and divided by 1000, giving 10000000.001.
    QTest::newRow("threshold is seconds") << "10000000000" << OptDate(1e10);
    QTest::newRow("past threshold is milliseconds") << "10000000001" << OptDate(10000000.001);
    QTest::newRow("exponent") << "1.5e3" << OptDate(1500);
    QTest::newRow("negative") << "-86400" << OptDate(-86400);
    QTest::newRow("iso fractional") << "2024-05-01T12:51:30.123Z" << OptDate(base + 0.123);
    QTest::newRow("iso") << "2024-05-01T12:51:30Z" << OptDate(base);
    QTest::newRow("iso offset") << "2024-05-01T14:51:30+02:00" << OptDate(base);
    // The offset is taken off to reach UTC: 12:51:30.123 at +02:00 is 10:51:30.123 UTC, hence 7200
    // seconds less than base.
    QTest::newRow("blank with ms and offset")
        << "2024-05-01 12:51:30.123+02:00" << OptDate(base - 7200 + 0.123);
    QTest::newRow("blank with Z") << "2024-05-01 12:51:30Z" << OptDate(base);
    QTest::newRow("blank with +HHMM") << "2024-05-01 12:51:30+0200" << OptDate(base - 7200);
    // A zone behind UTC moves the other way: 12:51:30 at -01 is 13:51:30 UTC, base plus 3600.
    QTest::newRow("blank with +HH") << "2024-05-01 12:51:30-01" << OptDate(base + 3600);
    // Neither a missing time nor a missing zone is filled in with midnight, UTC or local time;
    // both texts give no date.
    QTest::newRow("date only") << "2024-05-01" << OptDate();
    QTest::newRow("no zone") << "2024-05-01 12:51:30" << OptDate();
    QTest::newRow("empty") << "" << OptDate();
    QTest::newRow("blanks") << "   " << OptDate();
    QTest::newRow("word") << "yesterday" << OptDate();
    // This row and the next two hold spellings that C's strtod accepts as numbers. They must be
    // refused here, or a stray word could turn into a date.
    QTest::newRow("nan") << "nan" << OptDate();
    QTest::newRow("infinity") << "inf" << OptDate();
    QTest::newRow("hexadecimal") << "0x1p4" << OptDate();
    // Larger than a double can hold (about 1.8e308), so it must give no date instead of infinity.
    QTest::newRow("overflow") << "1e400" << OptDate();
    QTest::newRow("invalid month") << "2024-13-01T00:00:00Z" << OptDate();
  }
  void datesFromTexts() {
    QFETCH(QString, text);
    QFETCH(OptDate, expected);
    const OptDate parsed = parseV2Date(QVariant(text));
    // QCOMPARE leaves the test when it fails, so the dereference below is reached only when both
    // sides hold a value.
    QCOMPARE(parsed.has_value(), expected.has_value());
    // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so sums such as base + 0.123 may
    // differ in the last bit. The tolerance of 1e-6 absorbs that and still tells milliseconds
    // apart.
    if (expected)
      QVERIFY2(std::abs(*parsed - *expected) < 1e-6, qPrintable(QString::number(*parsed, 'f', 6)));
  }

  void datesFromOtherValues() {
    QCOMPARE(parseV2Date(std::nullopt), std::nullopt);
    // A QVariant holding nullptr is how a JSON null arrives from foundationObject, so it has to
    // read as no date, just like an absent value.
    QCOMPARE(parseV2Date(QVariant::fromValue(nullptr)), std::nullopt);
    QCOMPARE(parseV2Date(QVariant(QVariantMap{})), std::nullopt);
    QCOMPARE(parseV2Date(QVariant(QVariantList{})), std::nullopt);
    // An integer follows the same size rule as a text: above 1e10 it is milliseconds.
    QCOMPARE(parseV2Date(QVariant(1714567890123LL)), OptDate(1714567890.123));
    QCOMPARE(parseV2Date(QVariant(std::nan(""))), std::nullopt);
    QCOMPARE(formatV2Date(utc("2024-05-01T12:51:30.123Z")), QStringLiteral("2024-05-01T12:51:30.123Z"));
    QCOMPARE(decodeV2DateMember(nlohmann::json("2024-05-01T12:51:30Z")), utc("2024-05-01T12:51:30Z"));
    // The member reader is stricter than parseV2Date: it takes ISO texts but refuses a number,
    // even one that parseV2Date would accept, and it throws where parseV2Date returns nullopt.
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, decodeV2DateMember(nlohmann::json(1714567890)));
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, decodeV2DateMember(nlohmann::json("soon")));
  }

  void jsonValuesDecodeByKind() {
    QCOMPARE(V2JSONValue::decode("1"), V2JSONValue::fromNumber(1.0));
    QCOMPARE(V2JSONValue::decode("true"), V2JSONValue::fromBool(true));
    // A quoted 1 stays a text; kinds are not converted into one another on decoding.
    QCOMPARE(V2JSONValue::decode("\"1\""), V2JSONValue::fromString(QStringLiteral("1")));
    QCOMPARE(V2JSONValue::decode("[1, null]"),
             V2JSONValue::fromArray({V2JSONValue::fromNumber(1), V2JSONValue()}));
    QCOMPARE(V2JSONValue::decode("{}"), V2JSONValue::fromObject({}));
    // Numbers compare as doubles, so NaN differs from itself and a value holding one never equals
    // its own copy.
    QVERIFY(!(V2JSONValue::fromNumber(std::nan("")) == V2JSONValue::fromNumber(std::nan(""))));
    // The kind takes part in equality: 1 and true differ although C++ would convert one to the
    // other.
    QVERIFY(!(V2JSONValue::fromNumber(1) == V2JSONValue::fromBool(true)));
    // An empty body is a failure and not a null value; the same holds for an object that breaks
    // off.
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, V2JSONValue::decode(""));
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, V2JSONValue::decode("{\"a\":"));
  }

  // The map mixes the cases that are easy to confuse in a QVariant: false beside 0, a QStringList
  // where a QVariantList might be expected, and an explicit null that must survive as a member.
  void looseValuesConvertToJson() {
    const QVariantMap body{{QStringLiteral("text"), QStringLiteral("hi")},
                           {QStringLiteral("flag"), false},
                           {QStringLiteral("count"), 3},
                           {QStringLiteral("zero"), 0},
                           {QStringLiteral("tags"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                           {QStringLiteral("none"), QVariant::fromValue(nullptr)}};
    // The encoded text is parsed again before comparing, so neither the order of members nor the
    // spelling of a number (3 or 3.0) matters; nlohmann compares integers and floats by value.
    const auto json = nlohmann::json::parse(V2JSONValue::fromAny(body).encode().toStdString());
    QVERIFY(json == nlohmann::json::parse(
                        R"({"text":"hi","flag":false,"count":3.0,"zero":0.0,"tags":["a","b"],"none":null})"));
    QVERIFY(json["zero"].is_number());
    try {
      // The date lies one level down, so this also proves that nested maps are checked. QFAIL
      // returns from the test if nothing is thrown, and the message must name the Qt type that was
      // refused.
      V2JSONValue::fromAny(
          QVariantMap{{QStringLiteral("inner"), QVariantMap{{QStringLiteral("when"), QDateTime()}}}});
      QFAIL("a date was accepted");
    } catch (const V2DynamicAPIError& error) {
      QCOMPARE(error.localizedDescription(), QStringLiteral("Unsupported V2 request value: QDateTime."));
    }
    // JSON has no spelling for infinity. The value can be made, and it is encode that throws.
    QVERIFY_THROWS_EXCEPTION(V2EncodingError, V2JSONValue::fromNumber(INFINITY).encode());
    // A null member has to stay in the map as a nullptr variant. If it were dropped, value() would
    // return an invalid QVariant, whose type id is not Nullptr, and null could no longer be told
    // from absent.
    const QVariant back = V2JSONValue::decode(R"({"a":null})").foundationObject();
    QCOMPARE(back.toMap().value(QStringLiteral("a")).metaType().id(), int(QMetaType::Nullptr));
  }

  void dataMemberIsUnwrapped() {
    const auto unwrap = [](const char* json) {
      return unwrapDataMember(V2JSONValue::decode(json).foundationObject());
    };
    // Only the content of "data" is handed on; siblings such as "requestId" are dropped.
    QCOMPARE(unwrap(R"({"data":{"items":[]},"requestId":"r"})"),
             QVariant(QVariantMap{{"items", QVariantList{}}}));
    // Without a "data" member the value passes through unchanged, lists included. The 1 comes back
    // as 1.0 because JSON numbers are held as doubles.
    QCOMPARE(unwrap(R"({"items":[1]})"), QVariant(QVariantMap{{"items", QVariantList{1.0}}}));
    QCOMPARE(unwrap("[1]"), QVariant(QVariantList{1.0}));
    QCOMPARE(unwrap("{}"), QVariant(QVariantMap{}));
    // A "data" that is present but null yields that null, not the object around it.
    QCOMPARE(unwrap(R"({"data":null})").metaType().id(), int(QMetaType::Nullptr));
  }

  void decodeStep_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The outcome is one text: "value" and the decoded name, "decoding", or "http" followed by
    // status, code and message, with "-" for a code or message that is absent.
    QTest::addColumn<QString>("outcome");
    QTest::newRow("200 decodes") << 200 << QByteArray(R"({"name":"a"})") << "value a";
    QTest::newRow("299 decodes") << 299 << QByteArray(R"({"name":"b"})") << "value b";
    // Success is 200 to 299, both ends included. Just below it the body is not decoded as a value,
    // although it would fit Probe.
    QTest::newRow("199 is an error") << 199 << QByteArray(R"({"name":"a"})") << "http 199 - -";
    QTest::newRow("304 without body") << 304 << QByteArray() << "http 304 - -";
    QTest::newRow("2xx wrong shape") << 200 << QByteArray(R"({"code":"x"})") << "decoding";
    // A success status does not excuse a missing body when the wanted type needs one; compare
    // V2EmptyResponse in emptyAndAnyResponses.
    QTest::newRow("2xx empty") << 204 << QByteArray() << "decoding";
    // With no "code" member, the text of "error" takes its place as the code.
    QTest::newRow("error member") << 400 << QByteArray(R"({"error":"bad"})") << "http 400 bad -";
    // An empty code is still a code and beats "error". It is printed as nothing, which leaves the
    // two blanks in "http 409  m".
    QTest::newRow("code wins") << 409 << QByteArray(R"({"code":"","error":"bad","message":"m"})")
                               << "http 409  m";
    // A member of the wrong type discards the whole error body: the valid message "m" is lost
    // along with the numeric code. The fractional retry below loses its code "slow" in the same
    // way.
    QTest::newRow("numeric code") << 500 << QByteArray(R"({"code":5,"message":"m"})") << "http 500 - -";
    QTest::newRow("fractional retry")
        << 429 << QByteArray(R"({"code":"slow","retryAfterSeconds":1.5})") << "http 429 - -";
    QTest::newRow("html") << 502 << QByteArray("<html>bad gateway</html>") << "http 502 - -";
  }
  void decodeStep() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    try {
      // When decodeResponse throws, the comparison is skipped and the handler below builds the
      // outcome instead. A row that expects a failure but decodes fails here, because its outcome
      // does not start with "value".
      QCOMPARE(QStringLiteral("value ") + decodeResponse<Probe>(body, status).name, outcome);
    } catch (const V2ProductionAPIError& error) {
      if (error.errorCase() == V2ProductionAPIError::Case::decoding) {
        QCOMPARE(QStringLiteral("decoding"), outcome);
        return;
      }
      QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::http);
      // The code and message go in through one arg call with two texts. Chained calls would search
      // the inserted code again, so a code containing "%3" would be filled with the message.
      QCOMPARE(
          QStringLiteral("http %1 %2 %3")
              .arg(error.statusCode())
              .arg(error.code().value_or(QStringLiteral("-")), error.message().value_or(QStringLiteral("-"))),
          outcome);
    }
  }

  // The two types differ on an empty body: V2EmptyResponse accepts it, V2AnyResponse refuses it.
  // V2EmptyResponse ignores what the JSON holds, yet the body must be JSON if there is one.
  void emptyAndAnyResponses() {
    decodeResponse<V2EmptyResponse>({}, 204);
    for (const char* body : {"{}", "[]", "null"}) decodeResponse<V2EmptyResponse>(body, 200);
    QVERIFY_THROWS_EXCEPTION(V2ProductionAPIError, decodeResponse<V2EmptyResponse>("not json", 200));
    QVERIFY_THROWS_EXCEPTION(V2ProductionAPIError, decodeResponse<V2AnyResponse>({}, 200));
    QCOMPARE(decodeResponse<V2AnyResponse>("[1,null]", 200).value,
             V2JSONValue::fromArray({V2JSONValue::fromNumber(1), V2JSONValue()}));
  }

  // A 2xx answer the reader refuses: the decoding case wraps the reader's failure, whose kind
  // and path name what was wrong; what the wire may leave out or send as null is accepted.
  void wireReadersNameKindAndPath_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");  // "kind path", or "" when the body decodes
    // A complete note without its closing brace; each row that uses it adds the brace. Rows that
    // need a faulty note cut or change one member of this text, so its spelling must match their
    // replace calls exactly.
    const QString note =
        QStringLiteral(R"({"id":"n","title":"t","body":"b","tags":[],"properties":{},)"
                       R"("outgoingLinks":[],"pinned":false,"createdAt":"c","updatedAt":"u")");
    QTest::newRow("search: optional members null")
        << "search" << QByteArray(R"({"data":{"items":[{"bookmark":{"id":"a","displayTitle":"A","tags":null,
                          "thumbnail":null,"isActivelyProcessing":null},"snippet":null}]}})")
        << "";
    // "items" may be missing, but the "data" around it may not, as the next row shows.
    QTest::newRow("search: no items") << "search" << QByteArray(R"({"data":{}})") << "";
    QTest::newRow("search: no data") << "search" << QByteArray("{}") << "keyNotFound data";
    // A required member sent as null is reported as valueNotFound, apart from a missing key
    // (keyNotFound) and a value of another type (typeMismatch).
    QTest::newRow("search: data null") << "search" << QByteArray(R"({"data":null})") << "valueNotFound data";
    QTest::newRow("search: data a list") << "search" << QByteArray(R"({"data":[]})") << "typeMismatch data";
    // The path runs from the outermost member inwards and joins its steps with dots; a list
    // position appears as "Index 0", counted from zero.
    QTest::newRow("search: title a number")
        << "search" << QByteArray(R"({"data":{"items":[{"bookmark":{"id":"a","displayTitle":1}}]}})")
        << "typeMismatch data.items.Index 0.bookmark.displayTitle";
    QTest::newRow("search: tag a number")
        << "search"
        << QByteArray(R"({"data":{"items":[{"bookmark":{"id":"a","displayTitle":"A","tags":["x",2]}}]}})")
        << "typeMismatch data.items.Index 0.bookmark.tags.Index 1";
    QTest::newRow("search: thumbnail a text")
        << "search"
        << QByteArray(R"({"data":{"items":[{"bookmark":{"id":"a","displayTitle":"A","thumbnail":"t"}}]}})")
        << "typeMismatch data.items.Index 0.bookmark.thumbnail";
    QTest::newRow("detail: under bookmark")
        << "detail" << QByteArray(R"({"bookmark":{"id":"a","displayTitle":"A","details":{"recipe":null}}})")
        << "";
    QTest::newRow("detail: details recipe a list")
        << "detail" << QByteArray(R"({"data":{"id":"a","displayTitle":"A","details":{"recipe":[]}}})")
        << "typeMismatch data.details.recipe";
    // The same bad value is treated in two ways: a list as "recipe" under "details" fails the
    // answer, while one directly on the bookmark is dropped and the rest decodes.
    QTest::newRow("detail: legacy recipe a list is dropped")
        << "detail" << QByteArray(R"({"data":{"id":"a","displayTitle":"A","recipe":[]}})") << "";
    QTest::newRow("detail: id null") << "detail" << QByteArray(R"({"data":{"id":null,"displayTitle":"A"}})")
                                     << "valueNotFound data.id";
    QTest::newRow("notes: under data.items")
        << "notes" << (QStringLiteral(R"({"data":{"items":[)") + note + QStringLiteral("}]}}")).toUtf8()
        << "";
    // The member is cut after arg has inserted the note, since the template alone does not contain
    // it.
    QTest::newRow("notes: pinned missing") << "notes"
                                           << QStringLiteral(R"({"items":[%1}]})")
                                                  .arg(note)
                                                  .replace(QStringLiteral(R"("pinned":false,)"), QString())
                                                  .toUtf8()
                                           << "keyNotFound items.Index 0.pinned";
    QTest::newRow("notes: property a number")
        << "notes"
        << QStringLiteral(R"({"notes":[%1}]})")
               .arg(note)
               .replace(QStringLiteral(R"("properties":{})"), QStringLiteral(R"("properties":{"k":1})"))
               .toUtf8()
        << "typeMismatch notes.Index 0.properties.k";
    // Once "data" is an object, the list is looked for inside it and its absence is an error with
    // the path data.items.
    QTest::newRow("notes: data object without items")
        << "notes" << QByteArray(R"({"data":{}})") << "keyNotFound data.items";
    QTest::newRow("media: width a text")
        << "media" << QByteArray(R"({"data":{"status":"ready","mediaObjectId":"m","width":"1"}})")
        << "typeMismatch data.width";
    // A record must have the key "data", but its value may be null; the next row leaves the key
    // out and fails. The numeric "nextCursor" does not fail the answer either.
    QTest::newRow("records: data null kept")
        << "records"
        << QByteArray(R"({"records":[{"documentId":"d","data":null}],"paging":{"nextCursor":3}})") << "";
    QTest::newRow("records: no data")
        << "records" << QByteArray(R"({"items":[{"documentId":"d"}]})") << "keyNotFound items.Index 0.data";
    QTest::newRow("records: bad top-level data list passed over")
        << "records" << QByteArray(R"({"data":[{"documentId":1}]})") << "";
    // The failure concerns the whole body, so the path is empty and the expected text ends with
    // the blank that separates kind and path.
    QTest::newRow("not JSON") << "records" << QByteArray("{") << "dataCorrupted ";
  }
  void wireReadersNameKindAndPath() {
    QFETCH(QString, answer);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    // The lambdas hold body by reference and are called only within this function, while it lives.
    // An answer name that is not a key makes at throw, so a misspelt row cannot pass unnoticed.
    const std::map<QString, std::function<void()>> decoders{
        {QStringLiteral("search"), [&] { (void)decodeResponse<V2SearchResponseDTO>(body, 200); }},
        {QStringLiteral("detail"), [&] { (void)decodeResponse<V2BookmarkDetailResponseDTO>(body, 200); }},
        {QStringLiteral("notes"), [&] { (void)decodeResponse<V2NoteListResponseDTO>(body, 200); }},
        {QStringLiteral("media"), [&] { (void)decodeResponse<V2MediaReadURLResponseDTO>(body, 200); }},
        {QStringLiteral("records"), [&] { (void)decodeResponse<V2CollectionRecordsResponseDTO>(body, 200); }},
    };
    // Indexed by the numeric value of the reader's kind, so the order here must follow the order
    // of that enum.
    static const char* const kinds[] = {"keyNotFound", "valueNotFound", "typeMismatch", "dataCorrupted"};
    // Stays empty when the body decodes, which is what rows with an empty failure expect.
    QString outcome;
    try {
      decoders.at(answer)();
    } catch (const V2ProductionAPIError& error) {
      QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::decoding);
      try {
        // The reader's exception travels as an exception_ptr inside the API error. Rethrowing it
        // is the way to reach its kind and path; an exception of another type would escape both
        // handlers and fail the test.
        std::rethrow_exception(error.underlying());
      } catch (const coding::JSONDecodingError& reader) {
        outcome = QString::fromLatin1(kinds[static_cast<int>(reader.kind())]) + QLatin1Char(' ') +
                  coding::codingPathString(reader.codingPath());
        QCOMPARE(error.localizedDescription(),
                 QStringLiteral("Mivo production response could not be decoded: ") +
                     QString::fromUtf8(reader.what()));
      }
    }
    QCOMPARE(outcome, failure);
  }

  void errorTexts() {
    // The message is inserted as it stands and a period follows, so "Broke." ends in two.
    QCOMPARE(V2ProductionAPIError::http(500, QStringLiteral("boom"), QStringLiteral("Broke."),
                                        QStringLiteral("req-1"))
                 .localizedDescription(),
             QStringLiteral("Mivo production request failed (500, boom): Broke.. Request ID: req-1."));
    // An absent code is shown as http_error and an absent message as "Unknown error"; without a
    // request ID that sentence is left out altogether.
    QCOMPARE(V2ProductionAPIError::http(401, std::nullopt, std::nullopt, std::nullopt).localizedDescription(),
             QStringLiteral("Mivo production request failed (401, http_error): Unknown error."));
    QCOMPARE(V2ProductionAPIError::transport(6).localizedDescription(),
             QStringLiteral("Mivo production could not be reached (URL error 6)."));
    // The user's own server: never named the cloud, a failed connection said in words.
    const auto self = V2Server::selfHost;
    // Pairs of actual and expected text. For this server the transport codes 5 and 6 are put into
    // words, while 302 falls back to a general sentence that carries the number.
    const std::pair<QString, QString> selfHost[] = {
        {V2ProductionAPIError::transport(5, self).localizedDescription(),
         "The Mivo server could not be reached: it did not answer in time."},
        {V2ProductionAPIError::transport(6, self).localizedDescription(),
         "The Mivo server could not be reached: the secure connection could not be set up."},
        {V2ProductionAPIError::transport(302, self).localizedDescription(),
         "The Mivo server could not be reached: the connection failed (network error 302)."},
        {V2ProductionAPIError::http(500, QStringLiteral("boom"), QStringLiteral("Broke"), std::nullopt, self)
             .localizedDescription(),
         "The Mivo server could not complete the request (500, boom): Broke."},
        {V2ProductionAPIError::simple(V2ProductionAPIError::Case::invalidResponse, self)
             .localizedDescription(),
         "The Mivo server returned an invalid response."},
        {V2ProductionAPIError::simple(V2ProductionAPIError::Case::unauthenticated, self)
             .localizedDescription(),
         "This computer is not paired with the Mivo server."},
        {QString::fromUtf8(
             V2BookmarkMigrationError(V2BookmarkMigrationError::Case::repeatedCursor, true).what()),
         "The Mivo server returned a repeated bookmark cursor."},
    };
    for (const auto& [text, expected] : selfHost) {
      QCOMPARE(text, expected);
      QVERIFY(!text.contains(QStringLiteral("production")));
    }
  }

  void tokens() {
    // Punctuation and blanks separate tokens and leave no empty ones, even at the end. Letters
    // outside ASCII stay in their word, and digits join letters, as in "42x".
    QCOMPARE(lowercasedTokens(QStringLiteral("Hello, Wörld! 42x  ")),
             (QStringList{QStringLiteral("hello"), QStringLiteral("wörld"), QStringLiteral("42x")}));
    QVERIFY(lowercasedTokens(QStringLiteral("?!, ...")).isEmpty());
    // Unlike the tokens above, the empty text between two commas is kept here.
    QCOMPARE(keywordTokens(QStringLiteral("a,,b"), std::nullopt, false),
             (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
  }

  void neighbours() {
    // A fixed word table in place of a real embedding, giving each neighbour a distance. It
    // records the words it is asked for, so the test can check the queries as well as the result.
    struct Table : WordEmbedding {
      std::vector<std::pair<QString, double>> neighbors(const QString& word,
                                                        int maximumCount) const override {
        asked.push_back(word);
        std::vector<std::pair<QString, double>> all;
        // Of these, "Pie" and "tart" survive. "bread" at 0.95 shows that the limit itself is
        // excluded, "soup" is a searched word, and "x" is too short although it is the nearest.
        if (word == QLatin1String("cake"))
          all = {{"Pie", 0.3}, {"tart", 0.9499}, {"bread", 0.95}, {"soup", 0.5}, {"x", 0.1}};
        if (word == QLatin1String("soup")) all = {{"pie", 0.2}, {"stew", 0.4}, {"cake", 0.1}};
        // Keeps to the limit given by the caller.
        if (static_cast<int>(all.size()) > maximumCount) all.resize(maximumCount);
        return all;
      }
      // Mutable because neighbors is const in the interface but has to note each call.
      mutable QStringList asked;
    } table;
    const QStringList words = embeddingNeighbours({"Soup", "cake", "SOUP"}, &table);
    // "Soup" and "SOUP" are one word after lower-casing and are asked once; the order is
    // alphabetical, not that of the input.
    QCOMPARE(table.asked, (QStringList{"cake", "soup"}));
    // "pie" comes from both words but appears once, in lower case, at its first place; "cake" is
    // left out as a searched word.
    QCOMPARE(words, (QStringList{"pie", "tart", "stew"}));
    QVERIFY(embeddingNeighbours({"cake"}, nullptr).isEmpty());
  }
};

// Runs with a QCoreApplication only, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(V2ValuesTest)
#include "V2ValuesTest.moc"
