// The pure rules of enrichment over tables: reading server documents, the job snapshot and its
// target version, placeholder and generic titles, the consideration of a document, the write-back
// body and the transcript measures.
#include <QJsonDocument>
#include <QTest>

#include "Bookmarks/Bookmark.hpp"
#include "Data/V2BookmarkRecords.hpp"
#include "Enrichment/EnrichmentConsideration.hpp"
#include "Enrichment/EnrichmentWriteBack.hpp"
#include "Enrichment/TranscriptMeasures.hpp"
#include "MivoCore/Records.hpp"
#include "SharedMetaTypes.hpp"

using namespace mivo;

// Lets an optional number be a column of a test table. It stands outside the namespaces because
// the macro specialises a template of Qt itself.
Q_DECLARE_METATYPE(std::optional<qint64>)
namespace {

// Text that is not a JSON object gives an empty object and no error, so a typing slip in a table
// row would be tested as "{}". This is also why the array case below is built without this helper.
QJsonValue parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

const SelfHostEnrichmentJob::HandlesHost handlesVideoSites = [](const QUrl& url) {
  return url.host() == QLatin1String("videos.example") ||
         url.host().endsWith(QLatin1String(".videos.example"));
};

SelfHostEnrichmentJob jobOf(const char* json) {
  return SelfHostEnrichmentJob::make(QStringLiteral("id"), parse(json), handlesVideoSites);
}

// The seconds are not zero, so the written time "2026-12-19T12:00:05Z" shows that they are kept.
const QDateTime kNow = QDateTime(QDate(2026, 12, 19), QTime(12, 0, 5), Qt::UTC);

}  // namespace

// Most tests pair a _data slot, which lists the rows, with a slot of the same name that Qt Test
// runs once per row. The functions tested take their input as arguments, the current time
// included, so no fakes are needed.
class EnrichmentRecordsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void intValue_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("7") << "7" << std::optional<qint64>(7);
    // Fractions are cut towards zero on both sides: 7.9 gives 7 and -7.9 gives -7, not -8.
    QTest::newRow("7.9") << "7.9" << std::optional<qint64>(7);
    QTest::newRow("-7.9") << "-7.9" << std::optional<qint64>(-7);
    QTest::newRow("1e300") << "1e300" << std::optional<qint64>();
    // One more than the largest qint64, 9223372036854775807. A number that does not fit gives no
    // value; it is neither clamped nor wrapped, and the same holds for the text form below.
    QTest::newRow("2^63") << "9223372036854775808" << std::optional<qint64>();
    QTest::newRow("digits") << "\"42\"" << std::optional<qint64>(42);
    QTest::newRow("plus") << "\"+42\"" << std::optional<qint64>(42);
    QTest::newRow("minus") << "\"-42\"" << std::optional<qint64>(-42);
    // Text must be a sign and digits and nothing else. Spaces are not trimmed here, unlike in
    // jsonTrimmedString.
    QTest::newRow("space") << "\" 42\"" << std::optional<qint64>();
    QTest::newRow("inner space") << "\"4 2\"" << std::optional<qint64>();
    QTest::newRow("empty") << "\"\"" << std::optional<qint64>();
    QTest::newRow("sign only") << "\"-\"" << std::optional<qint64>();
    QTest::newRow("overflow text") << "\"9223372036854775808\"" << std::optional<qint64>();
    QTest::newRow("bool") << "true" << std::optional<qint64>();
  }
  void intValue() {
    QFETCH(QString, json);
    QFETCH(std::optional<qint64>, expected);
    // The row's text is placed inside an object because QJsonDocument reads objects and arrays,
    // not a bare number or string. The quotes in a row are thus part of the JSON and mark a text
    // value.
    const QJsonValue value = QJsonDocument::fromJson("{\"v\":" + json.toUtf8() + "}").object().value("v");
    QCOMPARE(jsonIntValue(value), expected);
  }

  void readingDocuments() {
    const QJsonValue doc =
        parse("{\"a\":{\"b\":{\"c\":\"  x  \"}},\"n\":5,\"blank\":\"   \",\"list\":[\"a\",1,\"b\"]}");
    // A dotted path walks down through nested objects, and the text found is trimmed. Blank text,
    // a value of another type and a missing step on the way are treated alike: no value.
    QCOMPARE(jsonTrimmedString(jsonMember(doc, QStringLiteral("a.b.c"))), QStringLiteral("x"));
    QVERIFY(!jsonTrimmedString(jsonMember(doc, QStringLiteral("blank"))));
    QVERIFY(!jsonTrimmedString(jsonMember(doc, QStringLiteral("n"))));
    QVERIFY(!jsonMember(doc, QStringLiteral("a.missing")));
    QVERIFY(!jsonMember(QJsonArray{1, 2}, QStringLiteral("a")));
    // Entries that are not text are dropped and the others keep their order, so one bad entry does
    // not cost the whole list.
    QCOMPARE(jsonStringList(jsonMember(doc, QStringLiteral("list"))), (QStringList{"a", "b"}));
  }

  void jobSnapshot() {
    SelfHostEnrichmentJob job = jobOf(
        "{\"url\":\"  https://site.example/p \",\"displayTitle\":\"  Spaced  \",\"previewText\":\"Saved from "
        "site.example\",\"category\":\"Food\",\"tags\":[\"a\",2,\"b\"],\"mediaKind\":\"CAMERA_ROLL\"}");
    QCOMPARE(job.url, QUrl(QStringLiteral("https://site.example/p")));
    // The link is trimmed but the title is kept as saved, spaces included; trimming is left to
    // those who judge the title.
    QCOMPARE(job.currentTitle, QStringLiteral("  Spaced  "));
    // "Saved from" and a host is a filler text, not a description, so enrichment may still provide
    // one.
    QVERIFY(!job.hasPreviewText);
    QVERIFY(job.hasCategory);
    QVERIFY(job.isImageLike);
    QCOMPARE(job.tags, (QStringList{"a", "b"}));
    QCOMPARE(jobOf("{\"displayTitle\":5}").currentTitle, QString());
    QVERIFY(jobOf("{\"previewText\":\"Real description\"}").hasPreviewText);
    // The filler rule has a limit on length: these 11 + 70 = 81 characters start the same way but
    // count as a real description.
    const QString longSaved = QStringLiteral("Saved from ") + QString(70, QLatin1Char('x'));
    QVERIFY(
        jobOf(QJsonDocument(QJsonObject{{"previewText", longSaved}}).toJson().constData()).hasPreviewText);
    QVERIFY(!jobOf("{\"previewText\":\"   \"}").hasPreviewText);
    // Case is ignored, as CAMERA_ROLL above shows, but the separator is not: the form with a
    // hyphen is not recognised.
    QVERIFY(!jobOf("{\"mediaKind\":\"camera-roll\"}").isImageLike);
    QVERIFY(jobOf("{\"type\":\"link\",\"contentTypeIcon\":\"photo.stack\"}").isImageLike);
    // "audio" marks a voice note as the media kind, not as the type. The two fields have their own
    // sets of values.
    QVERIFY(!jobOf("{\"type\":\"audio\"}").isVoiceNote);
    QVERIFY(jobOf("{\"mediaKind\":\"audio\"}").isVoiceNote);
  }

  void targetVersion_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<qint64>("version");
    // The target version depends on what the bookmark is. A voice note with its media aims at 4, a
    // link that can be ingested at 9, and the rest at 3.
    QTest::newRow("voice note with media")
        << "{\"type\":\"voice_note\",\"primaryMediaId\":\"m\"}" << qint64(4);
    // The media is already there, so nothing is left to ingest and the handled host no longer
    // raises the target to 9.
    QTest::newRow("media on a handled host")
        << "{\"url\":\"https://videos.example/v\",\"primaryMediaId\":\"m\"}" << qint64(3);
    QTest::newRow("handled host") << "{\"url\":\"https://www.videos.example/v\"}" << qint64(9);
    QTest::newRow("other host") << "{\"url\":\"https://news.example/v\"}" << qint64(3);
    // Text that is no usable link is treated like a missing one and gets the basic target.
    QTest::newRow("unparsable") << "{\"url\":\"not a url\"}" << qint64(3);
    QTest::newRow("nothing") << "{}" << qint64(3);
  }
  void targetVersion() {
    QFETCH(QString, json);
    QFETCH(qint64, version);
    QCOMPARE(SelfHostEnrichmentJob::targetVersionOf(parse(json.toUtf8().constData()), handlesVideoSites),
             version);
  }

  void placeholderTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("untitled") << "Untitled" << true;
    QTest::newRow("link with spaces") << "  link " << true;
    QTest::newRow("the url") << "https://www.site.example/post" << true;
    QTest::newRow("the host") << "www.site.example" << true;
    QTest::newRow("host without www") << "site.example" << true;
    QTest::newRow("video by") << "video by Someone" << true;
    QTest::newRow("Post by") << "Post by someone" << true;
    QTest::newRow("on instagram colon") << "Maya on Instagram: the caption" << true;
    QTest::newRow("ends on tiktok") << "Maya on TikTok" << true;
    // The site's name has to end the title or be followed by a colon. With another word after it,
    // the title is taken as the user's own.
    QTest::newRow("on vimeo then a word") << "Maya on Vimeo today" << false;
    QTest::newRow("real") << "A real title" << false;
  }
  void placeholderTitles() {
    QFETCH(QString, title);
    QFETCH(bool, placeholder);
    SelfHostEnrichmentJob job;
    job.url = QUrl(QStringLiteral("https://www.site.example/post"));
    job.currentTitle = title;
    QCOMPARE(job.hasPlaceholderTitle(), placeholder);
  }

  // The outcome travels as an int because QCOMPARE can print an int when a row fails, and a column
  // needs no further declaration for it.
  void consideration_data() {
    using O = EnrichmentConsideration::Outcome;
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("ignoreVersions");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("id");
    // An id must be text; a number is not converted and the document is ignored. The empty last
    // column means that the id is not compared.
    QTest::newRow("numeric id") << "{\"id\":5,\"url\":\"https://a.example\"}" << false << int(O::ignore)
                                << "";
    QTest::newRow("spaced id") << "{\"id\":\" x \",\"url\":\"https://a.example\"}" << false << int(O::enqueue)
                               << "x";
    QTest::newRow("deleted") << "{\"id\":\"x\",\"url\":\"https://a.example\",\"deletedAt\":\"2026-01-01\"}"
                             << false << int(O::ignore) << "";
    // A deletedAt of null means not deleted, the same as a missing one.
    QTest::newRow("deletedAt null") << "{\"id\":\"x\",\"url\":\"https://a.example\",\"deletedAt\":null}"
                                    << false << int(O::enqueue) << "x";
    // The enrichment succeeded but the bookmark still says failed. Settling this comes before
    // queueing, even though the document has a link and no version.
    QTest::newRow("done but failed")
        << "{\"id\":\"x\",\"url\":\"https://"
           "a.example\",\"status\":\"failed\",\"enrichment\":{\"status\":\"done\"}}"
        << false << int(O::settleStaleFailure) << "x";
    // The status is compared with its exact case, so "Failed" is not seen as the stale failure of
    // the row above.
    QTest::newRow("Failed capitalised")
        << "{\"id\":\"x\",\"status\":\"Failed\",\"enrichment\":{\"status\":\"done\"}}" << false
        << int(O::ignore) << "x";
    // The flag may arrive as text: "YES" counts as busy here, and 0 further down counts as not
    // busy. With neither link nor media, the busy mark can only be cleared.
    QTest::newRow("busy with nothing, YES") << "{\"id\":\"x\",\"isActivelyProcessing\":\"YES\"}" << false
                                            << int(O::settleNothingToProcess) << "x";
    QTest::newRow("processing status")
        << "{\"id\":\"x\",\"status\":\"processing\"}" << false << int(O::settleNothingToProcess) << "x";
    QTest::newRow("zero and ready") << "{\"id\":\"x\",\"isActivelyProcessing\":0,\"status\":\"ready\"}"
                                    << false << int(O::ignore) << "x";
    // The version may be text too: "3" reaches the target of 3 for this host, so there is nothing
    // to do. The next row shows that ignoreVersions queues it all the same.
    QTest::newRow("enriched")
        << "{\"id\":\"x\",\"url\":\"https://a.example\",\"enrichment\":{\"version\":\"3\"}}" << false
        << int(O::ignore) << "x";
    QTest::newRow("enriched, reprocessing")
        << "{\"id\":\"x\",\"url\":\"https://a.example\",\"enrichment\":{\"version\":3}}" << true
        << int(O::enqueue) << "x";
    // Version 3 is behind the target of 9 for a handled host, so the bookmark is enriched again.
    // For another host the same 3 would be enough.
    QTest::newRow("older version")
        << "{\"id\":\"x\",\"url\":\"https://videos.example/v\",\"enrichment\":{\"version\":3}}" << false
        << int(O::enqueue) << "x";
    QTest::newRow("media only") << "{\"id\":\"x\",\"primaryMediaId\":\"m\"}" << false << int(O::enqueue)
                                << "x";
  }
  void consideration() {
    QFETCH(QString, json);
    QFETCH(bool, ignoreVersions);
    QFETCH(int, outcome);
    QFETCH(QString, id);
    const EnrichmentConsideration decision =
        considerBookmarkDocument(parse(json.toUtf8().constData()), ignoreVersions, handlesVideoSites);
    QCOMPARE(int(decision.outcome), outcome);
    // The id is checked only where the row names one; the rows without it are documents that are
    // ignored for their id or their deletion.
    if (!id.isEmpty()) QCOMPARE(decision.id, id);
  }

  void writeBackOfAnEmptyResult() {
    const SelfHostEnrichmentJob job = jobOf("{\"url\":\"https://a.example\"}");
    // No result, no error and no earlier document: what remains is the least that a write-back
    // says, namely that the work is over. The empty step list is written too.
    const QJsonObject body = enrichmentWriteBackBody(job, {}, std::nullopt, QJsonValue::Null, kNow);
    QCOMPARE(body.keys(), (QStringList{"enrichment", "isActivelyProcessing", "status"}));
    QCOMPARE(body.value("status").toString(), QStringLiteral("ready"));
    const QJsonObject enrichment = body.value("enrichment").toObject();
    QCOMPARE(enrichment, (QJsonObject{{"version", 3},
                                      {"status", "done"},
                                      {"at", "2026-12-19T12:00:05Z"},
                                      {"engine", "mac"},
                                      {"steps", QJsonArray{}}}));
  }

  void writeBackBodies() {
    const SelfHostEnrichmentJob job = jobOf("{\"url\":\"https://a.example\"}");
    SelfHostEnrichmentResult result;
    // A title has its own field in the body, so on its own it does not lead to a details object.
    result.displayTitle = QStringLiteral("Only the title");
    QJsonObject body = enrichmentWriteBackBody(job, result, std::nullopt, QJsonValue::Null, kNow);
    QVERIFY(!body.contains("details"));
    QCOMPARE(body.value("displayTitle").toString(), QStringLiteral("Only the title"));

    // A thumbnail without a usable size keeps only its id (and colour).
    result.thumbnailMediaID = QStringLiteral("t1");
    // A width of 0 makes the size unusable, so width, height and ratio are left out together. With
    // 400 by 200 the ratio is width divided by height, 2.0.
    result.thumbnailWidth = 0;
    result.thumbnailHeight = 10;
    result.dominantColor = QStringLiteral("#102030");
    body = enrichmentWriteBackBody(job, result, std::nullopt, QJsonValue::Null, kNow);
    QCOMPARE(body.value("thumbnail").toObject(),
             (QJsonObject{{"mediaObjectId", "t1"}, {"dominantColor", "#102030"}}));
    result.thumbnailWidth = 400;
    result.thumbnailHeight = 200;
    body = enrichmentWriteBackBody(job, result, std::nullopt, QJsonValue::Null, kNow);
    QCOMPARE(body.value("thumbnail").toObject().value("aspectRatio").toDouble(), 2.0);

    // Details: the save's own keys stay, the searchable text is kept or filled, a failure is told.
    SelfHostEnrichmentResult detailed;
    detailed.transcript = QStringLiteral("said");
    detailed.previewText = QString(20000, QLatin1Char('p'));
    detailed.durationSeconds = 61;
    detailed.steps.push_back({QStringLiteral("link"), true, std::nullopt, false, std::nullopt});
    // What the server last had: a note of the user, a blank searchable text and a number. The
    // write-back builds its details on top of these.
    const QJsonValue last =
        parse("{\"details\":{\"userNote\":\"mine\",\"searchableText\":\"\",\"count\":2}}");
    body = enrichmentWriteBackBody(job, detailed, QStringLiteral("server busy"), last, kNow);
    const QJsonObject details = body.value("details").toObject();
    QCOMPARE(details.value("userNote").toString(), QStringLiteral("mine"));
    // Seconds become milliseconds: 61 * 1000 = 61000.
    QCOMPARE(details.value("durationMs").toInteger(), 61000);
    // An empty searchable text counts as missing, so it is filled, here with the whole preview of
    // 20000 characters.
    QCOMPARE(details.value("searchableText").toString().size(), 20000);
    // A failed enrichment leaves the bookmark usable: its status is "ready", and the failure is
    // told by the reason and by the enrichment's own status.
    QCOMPARE(body.value("status").toString(), QStringLiteral("ready"));
    QCOMPARE(body.value("statusReason").toString(), QStringLiteral("enrichment_failed: server busy"));
    const QJsonObject enrichment = body.value("enrichment").toObject();
    QCOMPARE(enrichment.value("status").toString(), QStringLiteral("failed"));
    QCOMPARE(enrichment.value("error").toString(), QStringLiteral("server busy"));
    // Of a step's five values only the name and ok are written when the others are unset or false,
    // which keeps the records small.
    QCOMPARE(enrichment.value("steps").toArray().first().toObject(),
             (QJsonObject{{"name", "link"}, {"ok", true}}));

    // Extracted text fills the searchable text whole; an existing one is never replaced.
    SelfHostEnrichmentResult ocr;
    ocr.extractedText = QString(25000, QLatin1Char('o'));
    body = enrichmentWriteBackBody(job, ocr, std::nullopt, QJsonValue::Null, kNow);
    QCOMPARE(body.value("details").toObject().value("searchableText").toString().size(), 25000);
    body = enrichmentWriteBackBody(job, ocr, std::nullopt,
                                   parse("{\"details\":{\"searchableText\":\"kept\"}}"), kNow);
    QCOMPARE(body.value("details").toObject().value("searchableText").toString(), QStringLiteral("kept"));

    // A one-slide carousel alone still writes the details.
    SelfHostEnrichmentResult slides;
    slides.carousel = std::vector<SelfHostIngestMediaRef>{{0, QStringLiteral("m0"), QStringLiteral("image")}};
    body = enrichmentWriteBackBody(job, slides, std::nullopt, QJsonValue::Null, kNow);
    QCOMPARE(body.value("details").toObject().value("media").toArray().first().toObject(),
             (QJsonObject{{"position", 0}, {"mediaObjectId", "m0"}, {"kind", "image"}}));

    // AI lists are written also when empty.
    SelfHostEnrichmentResult ai;
    ai.entities = SelfHostAIEntities{};
    ai.resources = std::vector<SelfHostAIResource>{};
    body = enrichmentWriteBackBody(job, ai, std::nullopt, QJsonValue::Null, kNow);
    QCOMPARE(body.value("resources").toArray(), QJsonArray{});
    QCOMPARE(body.value("entities").toObject().keys(),
             (QStringList{"organizations", "people", "places", "topics"}));
  }

  // The save's own fields the enrichment fills (kind, category, tags, takeaways, entities) are
  // written in the form Bookmark::encode gives a save, empty lists included; unset ones stay out.
  void writeBackWritesTheSavesFieldsAsASaveIsEncoded() {
    const SelfHostEnrichmentJob job = jobOf("{\"url\":\"https://a.example\"}");
    const char* const saveKeys[] = {"type", "category", "tags", "takeaways", "entities"};
    // Two passes: first with filled lists, then with empty ones, since an empty list must be
    // written as [] and not dropped.
    for (const bool emptyLists : {false, true}) {
      SelfHostEnrichmentResult result;
      result.contentType = QStringLiteral("recipe");
      // Letters beyond ASCII check that the text survives the way through UTF-8 that the encoded
      // save takes below.
      result.category = QStringLiteral("K\u00FCche");
      result.tags =
          emptyLists ? QStringList{} : QStringList{QStringLiteral("pasta"), QStringLiteral("caf\u00E9")};
      result.takeaways = emptyLists ? QStringList{} : QStringList{QStringLiteral("Salt the water")};
      result.entities = emptyLists ? SelfHostAIEntities{}
                                   : SelfHostAIEntities{{QStringLiteral("Ada")},
                                                        {QStringLiteral("Mivo Labs")},
                                                        {QStringLiteral("Genova"), QStringLiteral("Milano")},
                                                        {QStringLiteral("cooking")}};
      // The same values go into a Bookmark, whose own encoder then gives the expected form. A
      // change to that encoder which the write-back does not follow makes this test fail.
      Bookmark save;
      save.type = *result.contentType;
      save.category = *result.category;
      save.tags = *result.tags;
      save.takeaways = *result.takeaways;
      const SelfHostAIEntities& found = *result.entities;
      save.editExtras().entities =
          BookmarkEntities{found.people, found.organizations, found.places, found.topics};
      // encode gives a value of another JSON library, so it is written out and read again by Qt;
      // only then can the two sides be compared as QJsonValue.
      const QJsonObject encoded =
          QJsonDocument::fromJson(
              QByteArray::fromStdString(save.encode(coding::DateForm::referenceSeconds).dump()))
              .object();

      const QJsonObject body = enrichmentWriteBackBody(job, result, std::nullopt, QJsonValue::Null, kNow);
      for (const char* key : saveKeys) {
        // The presence is checked first because a missing key reads as undefined, and two
        // undefined values would compare as equal.
        QVERIFY2(body.contains(key), key);
        QCOMPARE(body.value(key), encoded.value(key));
      }
      // These checks use the input itself, so they would also notice a mistake that the encoder
      // and the write-back had in common.
      QCOMPARE(body.value("type").toString(), QStringLiteral("recipe"));
      QCOMPARE(body.value("tags"), QJsonValue(QJsonArray::fromStringList(*result.tags)));
      const QJsonObject entities = body.value("entities").toObject();
      QCOMPARE(entities.keys(), (QStringList{"organizations", "people", "places", "topics"}));
      QCOMPARE(entities.value("places"), QJsonValue(QJsonArray::fromStringList(found.places)));
    }
    // With an unset field the key is absent, not null or empty, so the write-back says nothing
    // about a value the enrichment did not find.
    const QJsonObject bare = enrichmentWriteBackBody(job, {}, std::nullopt, QJsonValue::Null, kNow);
    for (const char* key : saveKeys) QVERIFY2(!bare.contains(key), key);
  }

  void aFailedEnrichmentShowsAsFailed_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("status");
    QTest::newRow("done") << "{\"enrichment\":{\"status\":\"done\"}}"
                          << "ready";
    QTest::newRow("failed enrichment") << "{\"enrichment\":{\"status\":\"failed\"}}"
                                       << "failed";
    QTest::newRow("failure reason") << "{\"statusReason\":\"enrichment_failed: timeout\"}"
                                    << "failed";
    QTest::newRow("processing") << "{\"status\":\"processing\"}"
                                << "processing";
  }
  void aFailedEnrichmentShowsAsFailed() {
    QFETCH(QString, json);
    QFETCH(QString, status);
    // The rows give just the fields that matter; id, title and a status of "ready" are added here.
    // The status is added only when missing, or the "processing" row would lose its value.
    nlohmann::json object = nlohmann::json::parse(json.toStdString());
    object["id"] = "b";
    object["displayTitle"] = "t";
    if (!object.contains("status")) object["status"] = "ready";
    QCOMPARE(V2BookmarkPreviewDTO::fromJson(object, {}).status, status);
    MivoCore::FeedBookmark feed;
    feed.status = "ready";
    // The reason has the same "enrichment_failed: " start that the write-back puts before its
    // error. It alone turns a ready bookmark into a failed one, also when the bookmark comes
    // through the feed.
    feed.statusReason = "enrichment_failed: write-back";
    QCOMPARE(V2BookmarkPreviewDTO::fromFeed(feed).status, QStringLiteral("failed"));
  }

  void transcriptSignals_data() {
    QTest::addColumn<std::optional<QString>>("transcript");
    QTest::addColumn<std::optional<qint64>>("durationMs");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("audio");
    const auto words = [](int n) {
      return std::optional<QString>(QStringList(n, QStringLiteral("word")).join(' '));
    };
    using Q = SelfHostTranscriptQuality;
    QTest::newRow("none") << std::optional<QString>() << std::optional<qint64>() << int(Q::missing) << false;
    // No transcript and an empty one are both of missing quality, but the empty one still tells
    // that there was audio.
    QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<qint64>() << int(Q::missing)
                           << true;
    QTest::newRow("24 words") << words(24) << std::optional<qint64>() << int(Q::weak) << true;
    // 30 words in 180000 ms, or 3 minutes, are 10 words a minute: too sparse to rely on. The 300
    // words in one minute of the next row are good.
    QTest::newRow("30 in 3 min") << words(30) << std::optional<qint64>(180000) << int(Q::weak) << true;
    QTest::newRow("300 in 60 s") << words(300) << std::optional<qint64>(60000) << int(Q::good) << true;
  }
  void transcriptSignals() {
    QFETCH(std::optional<QString>, transcript);
    QFETCH(std::optional<qint64>, durationMs);
    QFETCH(int, quality);
    QFETCH(bool, audio);
    // The namespace is needed because this slot has the same name and would otherwise hide the
    // function.
    const SelfHostTranscriptSignals s = mivo::transcriptSignals(transcript, durationMs);
    QCOMPARE(int(s.quality), quality);
    QCOMPARE(s.audioPresent, audio);
    QCOMPARE(wordsPerMinute(180000, 30), std::optional<int>(10));
    // Without a duration there is no rate, rather than a rate of 0.
    QCOMPARE(wordsPerMinute(std::nullopt, 30), std::optional<int>());
  }
};

// Runs without a GUI, as these tests need no window.
QTEST_GUILESS_MAIN(EnrichmentRecordsTest)
#include "EnrichmentRecordsTest.moc"
