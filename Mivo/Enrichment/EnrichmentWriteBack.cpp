/*
 * Builds the JSON bodies that settle a save's status or store what enrichment found. For a full
 * write-back, the result is spread over one V2SaveFields in three parts (top-level fields, details
 * and the enrichment record), which is then encoded over the last known document; the two status
 * bodies use the same field type with little more than a status. Qt JSON is converted on the way
 * into the encoder and back on the way out. No state is kept between calls, and the current time
 * is passed in.
 */
#include "Enrichment/EnrichmentWriteBack.hpp"

#include <nlohmann/json.hpp>

#include "Data/V2JSONValue.hpp"
#include "Data/V2SaveFields.hpp"

namespace mivo {

namespace {

// A JSON object of the worker's in the encoder's form; every number is read as a double, as the
// request layer reads it.
nlohmann::json encoderValue(const QJsonObject& object) {
  return V2JSONValue::fromAny(QVariant(object.toVariantMap())).toJson();
}

// The body the encoder writes, in the form the worker's server port takes.
QJsonObject portBody(const nlohmann::json& body) {
  // toMap() gives an empty map for anything that is not a map, so such a body would come out as an
  // empty object.
  return QJsonObject::fromVariantMap(V2JSONValue::fromJson(body).foundationObject().toMap());
}

// A save in `status` that nothing works on.
V2SaveFields notProcessing(const QString& status) {
  V2SaveFields fields;
  fields.status = status;
  fields.isActivelyProcessing = false;
  return fields;
}

V2SaveResource savedResource(const SelfHostAIResource& found) {
  V2SaveResource resource;
  resource.type = found.type;
  resource.name = found.name;
  resource.confidence = found.confidence;
  resource.url = found.url;
  resource.host = found.host;
  resource.evidence = found.evidence;
  resource.searchQuery = found.searchQuery;
  return resource;
}

// The thumbnail's size only when both sides are usable.
std::optional<V2SaveThumbnail> savedThumbnail(const SelfHostEnrichmentResult& result) {
  // Without a stored image there is no thumbnail at all, even if a size or colour is known.
  if (!result.thumbnailMediaID) return std::nullopt;
  V2SaveThumbnail thumbnail;
  thumbnail.mediaObjectId = result.thumbnailMediaID;
  // Both sides go in or neither does, and the lower bound of 1 keeps the division below from
  // dividing by zero. The media id and the colour are kept either way.
  if (result.thumbnailWidth && result.thumbnailHeight && *result.thumbnailWidth >= 1 &&
      *result.thumbnailHeight >= 1) {
    thumbnail.width = result.thumbnailWidth;
    thumbnail.height = result.thumbnailHeight;
    // The casts matter: 1080 by 1920 gives 0.5625, where integer division would give 0.
    thumbnail.aspectRatio =
        static_cast<double>(*result.thumbnailWidth) / static_cast<double>(*result.thumbnailHeight);
  }
  thumbnail.dominantColor = result.dominantColor;
  return thumbnail;
}

// The status is "ready" for a failed job too; the failure is told by statusReason and the
// enrichment record. Values the result lacks are copied as absent.
V2SaveFields resultFields(const SelfHostEnrichmentResult& result) {
  V2SaveFields fields = notProcessing(QStringLiteral("ready"));
  fields.displayTitle = result.displayTitle;
  fields.sourcePermalinkUrl = result.sourcePermalinkURL;
  fields.sourcePlatform = result.sourcePlatform;
  fields.mediaKind = result.mediaKind;
  fields.contentTypeIcon = result.contentTypeIcon;
  fields.primaryMediaId = result.primaryMediaID;
  fields.previewText = result.previewText;
  fields.platformDisplayName = result.platformDisplayName;
  fields.sourceHost = result.sourceHost;
  fields.thumbnailMediaId = result.thumbnailMediaID;
  fields.type = result.contentType;
  fields.tags = result.tags;
  fields.category = result.category;
  fields.takeaways = result.takeaways;
  if (result.entities) {
    const SelfHostAIEntities& found = *result.entities;
    // The lists are matched by position and all have the same type, so a changed member order on
    // either side would still compile and mix them up.
    fields.entities = V2SaveEntities{found.people, found.organizations, found.places, found.topics};
  }
  if (result.resources) {
    // The list is created before the loop, so a result with an empty resource list stays distinct
    // from one with no list.
    std::vector<V2SaveResource>& resources = fields.resources.emplace();
    for (const SelfHostAIResource& found : *result.resources) resources.push_back(savedResource(found));
  }
  fields.thumbnail = savedThumbnail(result);
  return fields;
}

// The details the result fills; none when it fills none (a carousel alone counts).
std::optional<V2SaveFields::Details> resultDetails(const SelfHostEnrichmentResult& result,
                                                   const nlohmann::json& stored) {
  V2SaveFields::Details details;
  // The save's own searchable text stays; an empty one is filled.
  const bool keepsSearchableText =
      stored.is_object() && !coding::textMember(stored, saveKey::searchableText).isEmpty();
  if (result.extractedText) {
    details.extractedText = result.extractedText;
    // Details that set no searchable text here may still get one from the fallback at the end of
    // this function.
    if (!keepsSearchableText) details.searchableText = result.extractedText;
  }
  details.author = result.author;
  details.authorHandle = result.authorHandle;
  details.publishedAt = result.publishedAt;
  if (result.durationSeconds) {
    details.durationSeconds = result.durationSeconds;
    // The same length in both units: 90 seconds is also written as 90000 milliseconds.
    details.durationMs = *result.durationSeconds * 1000;
  }
  if (result.recipe) details.recipe = encoderValue(result.recipe->jsonObject());
  if (result.itinerary) details.itinerary = encoderValue(result.itinerary->jsonObject());
  details.caption = result.caption;
  details.transcript = result.transcript;
  details.frameText = result.frameText;
  if (result.visual) details.visual = encoderValue(result.visual->json);
  if (result.stats) details.stats = result.stats->toStdMap();
  // Comparing with an untouched Details shows whether anything above was set. A detail assigned
  // below this line would not count, which is why media has its own test.
  const bool wroteDetail = details != V2SaveFields::Details{};
  if (result.carousel && !result.carousel->empty()) {
    std::vector<V2SaveMedia>& media = details.media.emplace();
    for (const SelfHostIngestMediaRef& ref : *result.carousel)
      media.push_back(V2SaveMedia{ref.position, ref.mediaObjectID, ref.kind});
  }
  // Leaves before the fallback, so a result with only a preview text, which is not a detail, does
  // not create details just to hold searchable text.
  if (!wroteDetail && !details.media) return std::nullopt;
  // The fallback runs in two cases: the extracted text was taken over but is empty, or nothing was
  // taken over and the save has no text of its own. With a non-empty extracted text, or a stored
  // text to keep, it is skipped.
  if (details.searchableText ? details.searchableText->isEmpty() : !keepsSearchableText) {
    QStringList parts;
    for (const auto* part : {&result.previewText, &result.transcript, &result.frameText})
      if (*part) parts << **part;
    const QString joined = parts.join(QLatin1Char('\n'));
    // When there is nothing to join, the member stays as it was; otherwise the text is cut to
    // 20000 UTF-16 units.
    if (!joined.isEmpty()) details.searchableText = joined.left(20000);
  }
  return details;
}

// `failure` alone decides between "failed" and "done", so single failed steps can be listed under
// a "done" record. A step's skipped flag is written only when true and left absent otherwise.
V2SaveEnrichment enrichmentRecord(const SelfHostEnrichmentJob& job, const SelfHostEnrichmentResult& result,
                                  const std::optional<QString>& failure, const QDateTime& now) {
  V2SaveEnrichment enrichment;
  enrichment.version = job.targetVersion;
  enrichment.status = failure ? QStringLiteral("failed") : QStringLiteral("done");
  enrichment.at = now.toUTC().toString(Qt::ISODate);
  enrichment.engine = QStringLiteral("mac");
  std::vector<V2SaveEnrichment::Step>& steps = enrichment.steps.emplace();
  for (const SelfHostEnrichmentStep& step : result.steps)
    steps.push_back({step.name, step.ok, step.error, step.skipped ? std::optional<bool>(true) : std::nullopt,
                     step.detail});
  enrichment.error = failure;
  return enrichment;
}

}  // namespace

// Encoded without a stored document, so the body is built from the status and the processing flag
// alone.
QJsonObject settledStatusBody() { return portBody(notProcessing(QStringLiteral("ready")).encode()); }

QJsonObject waitingStatusBody() { return portBody(notProcessing(QStringLiteral("queued")).encode()); }

QJsonObject enrichmentWriteBackBody(const SelfHostEnrichmentJob& job, const SelfHostEnrichmentResult& result,
                                    const std::optional<QString>& failure, const QJsonValue& lastDocument,
                                    const QDateTime& now) {
  const nlohmann::json save =
      lastDocument.isObject() ? encoderValue(lastDocument.toObject()) : nlohmann::json();
  // `stored` points into `save`, so `save` must stay alive and unchanged while it is used. When
  // the last document is no object, both sides of the later comparison are save.end(), and the
  // details are treated as empty.
  const auto stored = save.is_object() ? save.find(saveKey::details) : save.end();
  // Must come first, as it creates the whole field set that the following lines add to.
  V2SaveFields fields = resultFields(result);
  if (failure) fields.statusReason = QStringLiteral("enrichment_failed: ") + *failure;
  fields.details = resultDetails(result, stored != save.end() ? *stored : nlohmann::json());
  fields.enrichment = enrichmentRecord(job, result, failure, now);
  // The encoder gets the whole save, whereas resultDetails saw only its details member.
  return portBody(fields.encodeOver(save));
}

}  // namespace mivo
