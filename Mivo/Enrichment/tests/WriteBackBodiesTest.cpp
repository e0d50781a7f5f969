// Each body the enrichment writes on a save, as it goes on the wire, for a fixture of each kind:
// the status settling, the wait for the network, and the write-back of a result over the save as
// last read.
#include <QJsonDocument>
#include <QTest>
#include <functional>

#include "Data/V2JSONValue.hpp"
#include "Enrichment/EnrichmentWriteBack.hpp"

using namespace mivo;

namespace {

// The time is fixed and in UTC so the bodies can be compared byte for byte; it appears in them as
// 2026-12-19T12:00:05Z.
const QDateTime kNow = QDateTime(QDate(2026, 12, 19), QTime(12, 0, 5), Qt::UTC);

// Text that does not parse, or whose top level is no object, gives an empty object without an
// error. A typing slip in a fixture therefore shows up as missing details in the compared body.
QJsonValue parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Every job gets the id b1, and the callback answers false for every URL, so the rows differ only
// in the JSON given here.
SelfHostEnrichmentJob jobOf(const char* json) {
  return SelfHostEnrichmentJob::make(QStringLiteral("b1"), parse(json), [](const QUrl&) { return false; });
}

// The body as the core's outbox is handed it.
QByteArray wire(const QJsonObject& body) {
  // The encoding decides the form of numbers: the integer 2 in a save's details goes out as 2.0,
  // while booleans and nulls keep their form. Keys come out sorted, which is why the expected
  // texts list them alphabetically.
  return V2JSONValue::fromAny(QVariant(body.toVariantMap())).encode();
}

// A result with every field the write-back writes set.
SelfHostEnrichmentResult everyField() {
  SelfHostEnrichmentResult r;
  r.displayTitle = QStringLiteral("Pasta al forno");
  r.previewText = QStringLiteral("Bake it");
  r.platformDisplayName = QStringLiteral("A Example");
  r.sourceHost = QStringLiteral("a.example");
  r.thumbnailMediaID = QStringLiteral("t1");
  // The body adds a ratio worked out from these two: 400 / 300 gives the aspectRatio
  // 1.3333333333333333.
  r.thumbnailWidth = 400;
  r.thumbnailHeight = 300;
  r.dominantColor = QStringLiteral("#102030");
  r.extractedText = QStringLiteral("on screen");
  r.caption = QStringLiteral("A caption");
  r.tags = QStringList{QStringLiteral("pasta"), QStringLiteral("caf\u00E9")};
  r.category = QStringLiteral("K\u00FCche");
  r.takeaways = QStringList{QStringLiteral("Salt the water")};
  // The last list is left empty on purpose: it still goes out, as "tips":[]. The body also adds
  // "isRecipe":true, which is not set here.
  r.recipe =
      SelfHostAIRecipe{QStringLiteral("Pasta"), {QStringLiteral("flour")}, {QStringLiteral("mix")}, {}};
  // The two absent titles, the trip's and the day's, go out as null, unlike the absent fields of a
  // resource, whose keys are left out.
  r.itinerary = SelfHostAIItinerary{
      std::nullopt,
      QStringLiteral("Genova"),
      QStringLiteral("2 days"),
      {SelfHostAIItineraryDay{QStringLiteral("1"), std::nullopt, {QStringLiteral("port")}, {}}},
      {QStringLiteral("walk")}};
  // The two empty lists are written too, as organizations and topics, so the entities object has
  // all four keys once it is present.
  r.entities = SelfHostAIEntities{{QStringLiteral("Ada")}, {}, {QStringLiteral("Genova")}, {}};
  SelfHostAIResource book;
  book.type = QStringLiteral("book");
  book.name = QStringLiteral("Cucina");
  book.confidence = 0.75;
  book.url = QStringLiteral("https://books.example/cucina");
  book.searchQuery = QStringLiteral("cucina book");
  // No confidence is set for the place, and the expected body has 0.5 for it, beside the 0.75
  // given for the book. Between them the two resources set each optional key at least once: url
  // and searchQuery in the book, host and evidence in the place.
  SelfHostAIResource place;
  place.type = QStringLiteral("place");
  place.name = QStringLiteral("Genova");
  place.host = QStringLiteral("maps.example");
  place.evidence = QStringLiteral("said so");
  r.resources = std::vector<SelfHostAIResource>{book, place};
  r.sourcePermalinkURL = QStringLiteral("https://a.example/pasta");
  r.sourcePlatform = QStringLiteral("web");
  r.mediaKind = QStringLiteral("video");
  // This goes out under the key "type" at the top level of the body, not as contentType.
  r.contentType = QStringLiteral("recipe");
  r.contentTypeIcon = QStringLiteral("fork.knife");
  r.primaryMediaID = QStringLiteral("m1");
  // From the author on, the values go into the details object and not to the top level. The
  // exception is the steps, which belong to the enrichment object.
  r.author = QStringLiteral("Ada Cook");
  r.authorHandle = QStringLiteral("@ada");
  r.publishedAt = QStringLiteral("2026-12-01T10:00:00Z");
  // One value becomes two keys in the details: durationSeconds 61.0 and durationMs 61000.0.
  r.durationSeconds = 61;
  r.transcript = QStringLiteral("said");
  r.frameText = QStringLiteral("frame words");
  r.stats = QMap<QString, qint64>{{QStringLiteral("views"), 1200}, {QStringLiteral("likes"), 7}};
  // The entries become the details' media list, with the number as position, the id as
  // mediaObjectId and the last string as kind.
  r.carousel = std::vector<SelfHostIngestMediaRef>{{0, QStringLiteral("m0"), QStringLiteral("image")},
                                                   {1, QStringLiteral("m1"), QStringLiteral("video")}};
  // The bundle's JSON goes into the details as it stands, apart from the number form: 3 becomes
  // 3.0.
  SelfHostVisualBundle visual;
  visual.json = QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("visual-bundle-v1")},
                            {QStringLiteral("frames"), 3}};
  r.visual = visual;
  // The three steps cover the optional keys: the first has a detail, the second an error, the
  // third is skipped. A key without a value is left out, and so is "skipped" when it is false.
  r.steps = {{QStringLiteral("link"), true, std::nullopt, false, QStringLiteral("og")},
             {QStringLiteral("ai"), false, QStringLiteral("no model"), false, std::nullopt},
             {QStringLiteral("transcribe"), true, std::nullopt, true, std::nullopt}};
  return r;
}

// A lone carousel shows that the details object is created for a single key, with nothing else in
// it.
SelfHostEnrichmentResult slidesOnly() {
  SelfHostEnrichmentResult r;
  r.carousel = std::vector<SelfHostIngestMediaRef>{{0, QStringLiteral("m0"), QStringLiteral("image")}};
  return r;
}

// With a width of 0 the body drops width, height and aspectRatio together, although the height of
// 10 is set. The media id and the colour still go out.
SelfHostEnrichmentResult unsizedThumbnail() {
  SelfHostEnrichmentResult r;
  r.thumbnailMediaID = QStringLiteral("t1");
  r.thumbnailWidth = 0;
  r.thumbnailHeight = 10;
  r.dominantColor = QStringLiteral("#102030");
  return r;
}

// The extracted text should appear twice in the details: under its own key and as searchableText,
// since the save has none.
SelfHostEnrichmentResult extractedOnly() {
  SelfHostEnrichmentResult r;
  r.extractedText = QStringLiteral("scanned words");
  return r;
}

// The save as last read: its own details beside those the enrichment writes.
const char* const kSaveWithDetails =
    "{\"id\":\"b1\",\"details\":{\"userNote\":\"mine\",\"searchableText\":\"\",\"count\":2,"
    "\"nested\":{\"a\":1.5,\"b\":null},\"flags\":[true,false],\"caption\":\"old\"}}";
// A searchable text that is not empty must survive the write-back: "kept" stays although the
// result brings "on screen". The save above has an empty one, which is replaced.
const char* const kSaveWithSearchableText = "{\"id\":\"b1\",\"details\":{\"searchableText\":\"kept\"}}";

using Body = std::function<QJsonObject()>;

}  // namespace

// QtTest keeps column values in QVariants, so the function type must be declared to Qt's meta-type
// system. The macro specializes a Qt template and has to stand outside the namespaces.
Q_DECLARE_METATYPE(Body)

class WriteBackBodiesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row stores a function and not a finished body, so the body is built when the row runs. By
  // then the jobs below are gone, which is why the lambdas capture them by copy and not by
  // reference.
  void eachBodyKeepsItsWireForm_data() {
    QTest::addColumn<Body>("body");
    QTest::addColumn<QByteArray>("sent");
    const SelfHostEnrichmentJob link = jobOf("{\"url\":\"https://a.example\"}");
    const SelfHostEnrichmentJob voice = jobOf("{\"url\":\"https://a.example\",\"type\":\"voice_note\"}");
    QTest::newRow("settled status") << Body(settledStatusBody)
                                    << QByteArray("{\"isActivelyProcessing\":false,\"status\":\"ready\"}");
    // Waiting differs from settled only in the status, queued in place of ready; both bodies clear
    // isActivelyProcessing.
    QTest::newRow("waiting status") << Body(waitingStatusBody)
                                    << QByteArray("{\"isActivelyProcessing\":false,\"status\":\"queued\"}");
    // An empty result leaves out the details and the other content keys altogether, not as nulls.
    // What remains is the enrichment record, with an empty list of steps, and the status.
    QTest::newRow("nothing found")
        << Body([link] { return enrichmentWriteBackBody(link, {}, std::nullopt, QJsonValue::Null, kNow); })
        << QByteArray(
               "{\"enrichment\":{\"at\":\"2026-12-19T12:00:05Z\",\"engine\":\"mac\",\"status\":\"done\",\""
               "steps\":[],\"version\":3.0},\"isActivelyProcessing\":false,\"status\":\"ready\"}");
    // The error text lands in two places: as the enrichment's error, and in statusReason behind
    // "enrichment_failed: ". The save's own status is still ready. The details are merged:
    // userNote, count, nested and flags stay, the caption "old" gives way to "A caption", and the
    // empty searchableText is filled with "on screen". The version is 4.0 in this voice note's row
    // and 3.0 in the link rows.
    QTest::newRow("every field, failed, over the save's details")
        << Body([voice] {
             return enrichmentWriteBackBody(voice, everyField(), QStringLiteral("link: timeout"),
                                            parse(kSaveWithDetails), kNow);
           })
        << QByteArray(
               "{\"category\":\"Küche\",\"contentTypeIcon\":\"fork.knife\",\"details\":{\"author\":\"Ada"
               " Cook\",\"authorHandle\":\"@ada\",\"caption\":\"A caption\",\"count\":2.0,\"durationMs\""
               ":61000.0,\"durationSeconds\":61.0,\"extractedText\":\"on screen\",\"flags\":[true,false]"
               ",\"frameText\":\"frame words\",\"itinerary\":{\"days\":[{\"day\":\"1\",\"notes\":[],\"st"
               "ops\":[\"port\"],\"title\":null}],\"destination\":\"Genova\",\"duration\":\"2 days\",\"i"
               "sItinerary\":true,\"tips\":[\"walk\"],\"title\":null},\"media\":[{\"kind\":\"image\",\"m"
               "ediaObjectId\":\"m0\",\"position\":0.0},{\"kind\":\"video\",\"mediaObjectId\":\"m1\",\"p"
               "osition\":1.0}],\"nested\":{\"a\":1.5,\"b\":null},\"publishedAt\":\"2026-12-01T10:00:00Z\""
               ",\"recipe\":{\"ingredients\":[\"flour\"],\"instructions\":[\"mix\"],\"isRecipe\":true,\""
               "tips\":[],\"title\":\"Pasta\"},\"searchableText\":\"on screen\",\"stats\":{\"likes\":7.0"
               ",\"views\":1200.0},\"transcript\":\"said\",\"userNote\":\"mine\",\"visual\":{\"frames\":"
               "3.0,\"schemaVersion\":\"visual-bundle-v1\"}},\"displayTitle\":\"Pasta al forno\",\"enric"
               "hment\":{\"at\":\"2026-12-19T12:00:05Z\",\"engine\":\"mac\",\"error\":\"link: timeout\",\""
               "status\":\"failed\",\"steps\":[{\"detail\":\"og\",\"name\":\"link\",\"ok\":true},{\"erro"
               "r\":\"no model\",\"name\":\"ai\",\"ok\":false},{\"name\":\"transcribe\",\"ok\":true,\"sk"
               "ipped\":true}],\"version\":4.0},\"entities\":{\"organizations\":[],\"people\":[\"Ada\"],\""
               "places\":[\"Genova\"],\"topics\":[]},\"isActivelyProcessing\":false,\"mediaKind\":\"vide"
               "o\",\"platformDisplayName\":\"A Example\",\"previewText\":\"Bake it\",\"primaryMediaId\""
               ":\"m1\",\"resources\":[{\"confidence\":0.75,\"name\":\"Cucina\",\"searchQuery\":\"cucina"
               " book\",\"type\":\"book\",\"url\":\"https://books.example/cucina\"},{\"confidence\":0.5,\""
               "evidence\":\"said so\",\"host\":\"maps.example\",\"name\":\"Genova\",\"type\":\"place\"}"
               "],\"sourceHost\":\"a.example\",\"sourcePermalinkUrl\":\"https://a.example/pasta\",\"sour"
               "cePlatform\":\"web\",\"status\":\"ready\",\"statusReason\":\"enrichment_failed: link: ti"
               "meout\",\"tags\":[\"pasta\",\"café\"],\"takeaways\":[\"Salt the water\"],\"thumbnail\":{\""
               "aspectRatio\":1.3333333333333333,\"dominantColor\":\"#102030\",\"height\":300.0,\"mediaO"
               "bjectId\":\"t1\",\"width\":400.0},\"thumbnailMediaId\":\"t1\",\"type\":\"recipe\"}");
    // The same result without an error has no statusReason and no error key, and the enrichment's
    // status is done. The save brings only a searchableText, so the other details all come from
    // the result.
    QTest::newRow("every field over a searchable text")
        << Body([link] {
             return enrichmentWriteBackBody(link, everyField(), std::nullopt, parse(kSaveWithSearchableText),
                                            kNow);
           })
        << QByteArray(
               "{\"category\":\"Küche\",\"contentTypeIcon\":\"fork.knife\",\"details\":{\"author\":\"Ada"
               " Cook\",\"authorHandle\":\"@ada\",\"caption\":\"A caption\",\"durationMs\":61000.0,\"dur"
               "ationSeconds\":61.0,\"extractedText\":\"on screen\",\"frameText\":\"frame words\",\"itin"
               "erary\":{\"days\":[{\"day\":\"1\",\"notes\":[],\"stops\":[\"port\"],\"title\":null}],\"d"
               "estination\":\"Genova\",\"duration\":\"2 days\",\"isItinerary\":true,\"tips\":[\"walk\"]"
               ",\"title\":null},\"media\":[{\"kind\":\"image\",\"mediaObjectId\":\"m0\",\"position\":0."
               "0},{\"kind\":\"video\",\"mediaObjectId\":\"m1\",\"position\":1.0}],\"publishedAt\":\"202"
               "6-12-01T10:00:00Z\",\"recipe\":{\"ingredients\":[\"flour\"],\"instructions\":[\"mix\"],\""
               "isRecipe\":true,\"tips\":[],\"title\":\"Pasta\"},\"searchableText\":\"kept\",\"stats\":{\""
               "likes\":7.0,\"views\":1200.0},\"transcript\":\"said\",\"visual\":{\"frames\":3.0,\"schem"
               "aVersion\":\"visual-bundle-v1\"}},\"displayTitle\":\"Pasta al forno\",\"enrichment\":{\""
               "at\":\"2026-12-19T12:00:05Z\",\"engine\":\"mac\",\"status\":\"done\",\"steps\":[{\"detai"
               "l\":\"og\",\"name\":\"link\",\"ok\":true},{\"error\":\"no model\",\"name\":\"ai\",\"ok\""
               ":false},{\"name\":\"transcribe\",\"ok\":true,\"skipped\":true}],\"version\":3.0},\"entit"
               "ies\":{\"organizations\":[],\"people\":[\"Ada\"],\"places\":[\"Genova\"],\"topics\":[]},\""
               "isActivelyProcessing\":false,\"mediaKind\":\"video\",\"platformDisplayName\":\"A Example\""
               ",\"previewText\":\"Bake it\",\"primaryMediaId\":\"m1\",\"resources\":[{\"confidence\":0."
               "75,\"name\":\"Cucina\",\"searchQuery\":\"cucina book\",\"type\":\"book\",\"url\":\"https"
               "://books.example/cucina\"},{\"confidence\":0.5,\"evidence\":\"said so\",\"host\":\"maps."
               "example\",\"name\":\"Genova\",\"type\":\"place\"}],\"sourceHost\":\"a.example\",\"source"
               "PermalinkUrl\":\"https://a.example/pasta\",\"sourcePlatform\":\"web\",\"status\":\"ready\""
               ",\"tags\":[\"pasta\",\"café\"],\"takeaways\":[\"Salt the water\"],\"thumbnail\":{\"aspec"
               "tRatio\":1.3333333333333333,\"dominantColor\":\"#102030\",\"height\":300.0,\"mediaObject"
               "Id\":\"t1\",\"width\":400.0},\"thumbnailMediaId\":\"t1\",\"type\":\"recipe\"}");
    // The save is null here, so the details hold only what the result brings.
    QTest::newRow("slides alone")
        << Body([link] {
             return enrichmentWriteBackBody(link, slidesOnly(), std::nullopt, QJsonValue::Null, kNow);
           })
        << QByteArray(
               "{\"details\":{\"media\":[{\"kind\":\"image\",\"mediaObjectId\":\"m0\",\"position\":0.0}]"
               "},\"enrichment\":{\"at\":\"2026-12-19T12:00:05Z\",\"engine\":\"mac\",\"status\":\"done\""
               ",\"steps\":[],\"version\":3.0},\"isActivelyProcessing\":false,\"status\":\"ready\"}");
    QTest::newRow("unsized thumbnail")
        << Body([link] {
             return enrichmentWriteBackBody(link, unsizedThumbnail(), std::nullopt, QJsonValue::Null, kNow);
           })
        << QByteArray(
               "{\"enrichment\":{\"at\":\"2026-12-19T12:00:05Z\",\"engine\":\"mac\",\"status\":\"done\",\""
               "steps\":[],\"version\":3.0},\"isActivelyProcessing\":false,\"status\":\"ready\",\"thumbn"
               "ail\":{\"dominantColor\":\"#102030\",\"mediaObjectId\":\"t1\"},\"thumbnailMediaId\":\"t1\""
               "}");
    QTest::newRow("extracted text alone")
        << Body([link] {
             return enrichmentWriteBackBody(link, extractedOnly(), std::nullopt, QJsonValue::Null, kNow);
           })
        << QByteArray(
               "{\"details\":{\"extractedText\":\"scanned words\",\"searchableText\":\"scanned words\"},\""
               "enrichment\":{\"at\":\"2026-12-19T12:00:05Z\",\"engine\":\"mac\",\"status\":\"done\",\"s"
               "teps\":[],\"version\":3.0},\"isActivelyProcessing\":false,\"status\":\"ready\"}");
  }
  // Comparing the encoded bytes, not the JSON objects, also catches a change in key order, number
  // form or escaping, which an object comparison would miss.
  void eachBodyKeepsItsWireForm() {
    QFETCH(Body, body);
    QFETCH(QByteArray, sent);
    QCOMPARE(wire(body()), sent);
  }
};

QTEST_GUILESS_MAIN(WriteBackBodiesTest)
#include "WriteBackBodiesTest.moc"
