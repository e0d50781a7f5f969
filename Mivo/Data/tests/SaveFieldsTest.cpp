// The save encoder against the save readers: every field set a writer sends reads back as it
// was written, every save document the server sends is written back member for member, the
// preview reader reads the same members under the same names, and a creation body keeps its
// bytes.
#include <QTest>
#include <nlohmann/json.hpp>

#include "Data/V2BookmarkRecords.hpp"
#include "Data/V2SaveFields.hpp"

using namespace mivo;

namespace {

V2SaveFields linkCreation() {
  V2SaveFields fields;
  fields.sourcePlatform = QStringLiteral("web");
  fields.sourceOriginalSharedUrl = QStringLiteral("https://a.example/p?q=1");
  fields.displayTitle = QStringLiteral("a.example");
  fields.clientRequestId = QStringLiteral("R-1");
  fields.mediaIntent = QStringLiteral("none");
  fields.details.emplace().userNote = QStringLiteral("mine");
  fields.details->searchableText = QStringLiteral("mine");
  return fields;
}

V2SaveFields mediaCreation() {
  V2SaveFields fields;
  fields.sourcePlatform = QStringLiteral("upload");
  fields.displayTitle = QStringLiteral("Photo \u00E9t\u00E9");
  fields.category = QStringLiteral("photos");
  fields.type = QStringLiteral("image");
  fields.mediaKind = QStringLiteral("image");
  fields.contentTypeIcon = QStringLiteral("photo");
  fields.isTextOnly = false;
  fields.clientRequestId = QStringLiteral("R-2");
  fields.mediaIntent = QStringLiteral("upload");
  fields.primaryMediaId = QStringLiteral("m-1");
  fields.previewText = QStringLiteral("beach");
  fields.details.emplace().searchableText = QStringLiteral("beach");
  fields.details->caption = QStringLiteral("Photo");
  return fields;
}

V2SaveFields enrichment() {
  V2SaveFields fields;
  fields.status = QStringLiteral("ready");
  fields.isActivelyProcessing = false;
  fields.statusReason = QStringLiteral("enrichment_failed: timeout");
  fields.displayTitle = QStringLiteral("Pasta");
  fields.sourcePermalinkUrl = QStringLiteral("https://a.example/pasta");
  fields.sourcePlatform = QStringLiteral("web");
  fields.mediaKind = QStringLiteral("video");
  fields.contentTypeIcon = QStringLiteral("fork.knife");
  fields.primaryMediaId = QStringLiteral("m-2");
  fields.previewText = QStringLiteral("Boil");
  fields.platformDisplayName = QStringLiteral("A Example");
  fields.sourceHost = QStringLiteral("a.example");
  fields.thumbnailMediaId = QStringLiteral("t-1");
  fields.type = QStringLiteral("recipe");
  fields.category = QStringLiteral("K\u00FCche");
  fields.tags = QStringList{QStringLiteral("pasta"), QStringLiteral("caf\u00E9")};
  fields.takeaways = QStringList{QStringLiteral("Salt the water")};
  fields.entities = V2SaveEntities{{QStringLiteral("Ada")},
                                   {QStringLiteral("Mivo Labs")},
                                   {QStringLiteral("Genova"), QStringLiteral("Milano")},
                                   {QStringLiteral("cooking")}};
  return fields;
}

V2SaveFields emptyLists() {
  V2SaveFields fields;
  fields.tags = QStringList{};
  fields.takeaways = QStringList{};
  fields.entities = V2SaveEntities{};
  fields.resources = std::vector<V2SaveResource>{};
  fields.details = V2SaveFields::Details{};
  fields.details->stats = std::map<QString, qint64>{};
  fields.details->media = std::vector<V2SaveMedia>{};
  fields.enrichment = V2SaveEnrichment{};
  fields.enrichment->steps = std::vector<V2SaveEnrichment::Step>{};
  return fields;
}

// Each nested member the enrichment writes, one record kind at a time.
V2SaveFields thumbnail() {
  V2SaveFields fields;
  fields.thumbnail = V2SaveThumbnail{QStringLiteral("t-1"), 400, 300, 4.0 / 3.0, QStringLiteral("#102030")};
  return fields;
}

V2SaveFields resources() {
  V2SaveFields fields;
  V2SaveResource book;
  book.type = QStringLiteral("book");
  book.name = QStringLiteral("Cucina");
  book.url = QStringLiteral("https://books.example/c");
  book.host = QStringLiteral("books.example");
  book.evidence = QStringLiteral("named");
  book.searchQuery = QStringLiteral("cucina");
  book.confidence = 0.75;
  fields.resources = std::vector<V2SaveResource>{book, V2SaveResource{}};
  return fields;
}

V2SaveFields everyDetail() {
  V2SaveFields fields;
  V2SaveFields::Details& d = fields.details.emplace();
  d.userNote = QStringLiteral("mine");
  d.searchableText = QStringLiteral("words");
  d.caption = QStringLiteral("Caption");
  d.extractedText = QStringLiteral("scanned");
  d.author = QStringLiteral("Ada");
  d.authorHandle = QStringLiteral("@ada");
  d.publishedAt = QStringLiteral("2026-12-01T10:00:00Z");
  d.transcript = QStringLiteral("said");
  d.frameText = QStringLiteral("frame");
  d.durationSeconds = 61;
  d.durationMs = 61000;
  d.recipe = nlohmann::json{{"isRecipe", true}, {"title", nullptr}, {"ingredients", {"flour"}}};
  d.itinerary = nlohmann::json{{"isItinerary", true}, {"days", nlohmann::json::array()}};
  d.visual = nlohmann::json{{"schemaVersion", "visual-bundle-v1"}};
  d.stats = std::map<QString, qint64>{{QStringLiteral("views"), 1200}, {QStringLiteral("likes"), 0}};
  d.media = std::vector<V2SaveMedia>{{0, QStringLiteral("m0"), QStringLiteral("image")},
                                     {1, QStringLiteral("m1"), QStringLiteral("video")}};
  return fields;
}

V2SaveFields enrichmentRecord() {
  V2SaveFields fields;
  V2SaveEnrichment& e = fields.enrichment.emplace();
  e.version = 9;
  e.status = QStringLiteral("failed");
  e.at = QStringLiteral("2026-12-19T12:00:05Z");
  e.engine = QStringLiteral("mac");
  e.error = QStringLiteral("link: timeout");
  e.steps = std::vector<V2SaveEnrichment::Step>{
      {QStringLiteral("link"), false, QStringLiteral("timeout"), std::nullopt, QStringLiteral("og")},
      {QStringLiteral("ai"), true, std::nullopt, true, std::nullopt}};
  return fields;
}

V2SaveFields waiting() {
  V2SaveFields fields;
  fields.status = QStringLiteral("queued");
  fields.isActivelyProcessing = true;
  return fields;
}

// A link save as the server sends it.
const char* const kLinkSave =
    "{\"id\":\"b1\",\"displayTitle\":\"a.example\",\"status\":\"ready\","
    "\"isActivelyProcessing\":false,\"sourcePlatform\":\"web\",\"sourceOriginalSharedUrl\":\"https://"
    "a.example/\","
    "\"sourcePermalinkUrl\":\"https://a.example/\",\"tags\":[],\"savedAt\":\"2026-01-02T03:04:05Z\","
    "\"sortAt\":\"2026-01-02T03:04:05Z\",\"createdAt\":\"2026-01-02T03:04:05Z\","
    "\"details\":{\"userNote\":\"mine\",\"searchableText\":\"mine\"}}";

// A media save as the server sends it.
const char* const kMediaSave =
    "{\"id\":\"b2\",\"displayTitle\":\"Photo\",\"status\":\"ready\","
    "\"isActivelyProcessing\":false,\"sourcePlatform\":\"upload\",\"category\":\"photos\",\"type\":\"image\","
    "\"mediaKind\":\"image\",\"contentTypeIcon\":\"photo\",\"isTextOnly\":false,\"primaryMediaId\":\"m-1\","
    "\"thumbnailMediaId\":\"t-1\",\"thumbnail\":{\"mediaObjectId\":\"t-1\"},\"previewText\":\"beach\","
    "\"tags\":[\"sea\"],"
    "\"details\":{\"caption\":\"Photo\",\"searchableText\":\"beach\"}}";

// An enriched save as the server sends it.
const char* const kEnrichedSave =
    "{\"id\":\"b3\",\"displayTitle\":\"Pasta\",\"status\":\"ready\","
    "\"statusReason\":\"enrichment_failed: "
    "timeout\",\"isActivelyProcessing\":false,\"sourcePlatform\":\"web\","
    "\"sourcePermalinkUrl\":\"https://a.example/pasta\",\"mediaKind\":\"video\",\"type\":\"recipe\","
    "\"category\":\"K\\u00fcche\",\"platformDisplayName\":\"A Example\",\"sourceHost\":\"a.example\","
    "\"tags\":[\"pasta\",\"caf\\u00e9\"],\"takeaways\":[\"Salt the water\"],"
    "\"resources\":[{\"type\":\"book\",\"name\":\"Cucina\",\"confidence\":0.75,\"url\":\"https://b.example/"
    "c\"}],"
    "\"entities\":{\"people\":[\"Ada\"],\"organizations\":[],\"places\":[\"Genova\"],\"topics\":[\"cooking\"]"
    "},"
    "\"thumbnailMediaId\":\"t-1\",\"thumbnail\":{\"mediaObjectId\":\"t-1\",\"width\":400,\"height\":300,"
    "\"aspectRatio\":1.3333333333333333,\"dominantColor\":\"#102030\"},"
    "\"details\":{\"searchableText\":\"Boil\",\"extractedText\":\"on screen\",\"author\":\"Ada\","
    "\"authorHandle\":\"@ada\",\"publishedAt\":\"2026-12-01T10:00:00Z\",\"durationSeconds\":61,"
    "\"durationMs\":61000,\"transcript\":\"said\",\"frameText\":\"frame\",\"stats\":{\"views\":1200},"
    "\"recipe\":{\"isRecipe\":true,\"title\":null},\"visual\":{\"schemaVersion\":\"visual-bundle-v1\"},"
    "\"media\":[{\"position\":0,\"mediaObjectId\":\"m0\",\"kind\":\"image\"}]},"
    "\"enrichment\":{\"status\":\"failed\",\"version\":3,\"at\":\"2026-12-19T12:00:05Z\",\"engine\":\"mac\","
    "\"error\":\"timeout\",\"steps\":[{\"name\":\"link\",\"ok\":false,\"error\":\"timeout\"},"
    "{\"name\":\"ai\",\"ok\":true,\"skipped\":true,\"detail\":\"none\"}]}}";

// A link's creation body, with a note and without.
const char* const kNotedCreation =
    "{\"clientRequestId\":\"R-1\",\"details\":{\"searchableText\":\"nöte\",\"userNote\":\"nöte\"},"
    "\"displayTitle\":\"a.example\",\"mediaIntent\":\"none\",\"sourceOriginalSharedUrl\":\"https://a.example/"
    "\","
    "\"sourcePlatform\":\"web\"}";
const char* const kBareCreation =
    "{\"clientRequestId\":\"R-1\",\"details\":{},\"displayTitle\":\"a.example\",\"mediaIntent\":\"none\","
    "\"sourceOriginalSharedUrl\":\"https://a.example/\",\"sourcePlatform\":\"web\"}";

// The members the server keeps beside those the application writes.
const char* const kServerKept[] = {"id", "savedAt", "sortAt", "createdAt"};

nlohmann::json writtenPart(nlohmann::json document) {
  for (const char* key : kServerKept) document.erase(key);
  return document;
}

}  // namespace

Q_DECLARE_METATYPE(V2SaveFields)

class SaveFieldsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aWrittenFieldSetReadsBack_data() {
    QTest::addColumn<V2SaveFields>("fields");
    QTest::newRow("link creation") << linkCreation();
    QTest::newRow("media creation") << mediaCreation();
    QTest::newRow("enrichment write-back") << enrichment();
    QTest::newRow("empty lists and details") << emptyLists();
    QTest::newRow("thumbnail") << thumbnail();
    QTest::newRow("resources") << resources();
    QTest::newRow("every detail") << everyDetail();
    QTest::newRow("enrichment record") << enrichmentRecord();
    QTest::newRow("status") << waiting();
    QTest::newRow("nothing") << V2SaveFields{};
  }
  void aWrittenFieldSetReadsBack() {
    QFETCH(V2SaveFields, fields);
    const nlohmann::json encoded = fields.encode();
    QVERIFY(encoded.is_object());
    QCOMPARE(V2SaveFields::decode(encoded, {}), fields);
    // Through the text that goes on the wire as well.
    QCOMPARE(V2SaveFields::decode(nlohmann::json::parse(encoded.dump()), {}), fields);
  }

  void aServerDocumentIsWrittenBackAsSent_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("link save") << QByteArray(kLinkSave);
    QTest::newRow("media save") << QByteArray(kMediaSave);
    QTest::newRow("enriched save") << QByteArray(kEnrichedSave);
  }
  void aServerDocumentIsWrittenBackAsSent() {
    QFETCH(QByteArray, document);
    const nlohmann::json sent = nlohmann::json::parse(document.toStdString());
    const V2SaveFields fields = V2SaveFields::decode(sent, {});
    QCOMPARE(QString::fromStdString(fields.encode().dump()),
             QString::fromStdString(writtenPart(sent).dump()));

    // The preview reader finds each member the encoder writes where the encoder writes it.
    const V2BookmarkPreviewDTO preview = V2BookmarkPreviewDTO::fromJson(sent, {});
    using Text = std::optional<QString>;
    const std::pair<Text, Text> same[] = {
        {preview.displayTitle, fields.displayTitle},
        {preview.previewText, fields.previewText},
        {preview.sourcePlatform, fields.sourcePlatform},
        {preview.sourcePermalinkUrl, fields.sourcePermalinkUrl},
        {preview.sourceOriginalSharedUrl, fields.sourceOriginalSharedUrl},
        {preview.category, fields.category},
        {preview.type, fields.type},
        {preview.mediaKind, fields.mediaKind},
        {preview.primaryMediaId, fields.primaryMediaId},
        {preview.thumbnailMediaId, fields.thumbnailMediaId},
        {preview.platformDisplayName, fields.platformDisplayName},
        {preview.sourceHost, fields.sourceHost},
    };
    for (const auto& [read, written] : same) QCOMPARE(read, written);
    QCOMPARE(preview.isActivelyProcessing, fields.isActivelyProcessing);
    QCOMPARE(std::optional<QStringList>(preview.tags), fields.tags);
    QCOMPARE(preview.takeaways, fields.takeaways);
    QCOMPARE(preview.thumbnail.has_value(), fields.thumbnail.has_value());
    if (fields.thumbnail) QCOMPARE(preview.thumbnail->mediaObjectId, fields.thumbnail->mediaObjectId);
    if (fields.enrichment && fields.enrichment->status == QStringLiteral("failed"))
      QCOMPARE(preview.status, QStringLiteral("failed"));
    // So does the detail reader, inside the details.
    const V2BookmarkDetailDTO detail = V2BookmarkDetailDTO::fromJson(sent, {});
    const V2SaveFields::Details details = fields.details.value_or(V2SaveFields::Details{});
    const std::pair<Text, Text> sameDetails[] = {
        {detail.details.caption, details.caption},
        {detail.details.userNote, details.userNote},
        {detail.details.searchableText, details.searchableText},
        {detail.details.transcript, details.transcript},
    };
    for (const auto& [read, written] : sameDetails) QCOMPARE(read, written);
    QCOMPARE(detail.details.recipe.has_value(), details.recipe.has_value());
  }

  void aCreationBodyKeepsItsBytes_data() {
    QTest::addColumn<QString>("note");  // null: none
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("with a note") << QStringLiteral("n\u00F6te") << QByteArray(kNotedCreation);
    QTest::newRow("without a note") << QString() << QByteArray(kBareCreation);
  }
  void aCreationBodyKeepsItsBytes() {
    QFETCH(QString, note);
    QFETCH(QByteArray, body);
    V2CreateBookmarkRequestDTO request;
    request.sourcePlatform = QStringLiteral("web");
    request.sourceOriginalSharedUrl = QStringLiteral("https://a.example/");
    request.displayTitle = QStringLiteral("a.example");
    request.clientRequestId = QStringLiteral("R-1");
    request.mediaIntent = QStringLiteral("none");
    if (!note.isNull()) request.details.userNote = request.details.searchableText = note;
    QCOMPARE(request.encode(), body);
  }
};

QTEST_GUILESS_MAIN(SaveFieldsTest)
#include "SaveFieldsTest.moc"
