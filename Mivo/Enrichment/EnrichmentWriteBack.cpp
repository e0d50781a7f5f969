#include "Enrichment/EnrichmentWriteBack.hpp"

#include <QJsonArray>

#include "Data/V2JSONValue.hpp"
#include "Data/V2SaveFields.hpp"

namespace mivo {

namespace {

// Server numbers reach the details as doubles, as every JSON number is read.
QJsonValue plainValue(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Double:
      return QJsonValue(value.toDouble());
    case QJsonValue::Array: {
      QJsonArray array;
      for (const QJsonValue element : value.toArray()) array.append(plainValue(element));
      return array;
    }
    case QJsonValue::Object: {
      QJsonObject object;
      const QJsonObject source = value.toObject();
      for (auto it = source.begin(); it != source.end(); ++it)
        object.insert(it.key(), plainValue(it.value()));
      return object;
    }
    default:
      return value;
  }
}

// The save's own members the result sets, as the save encoder writes them.
QJsonObject saveFieldsBody(const V2SaveFields& fields) {
  return QJsonObject::fromVariantMap(V2JSONValue::fromJson(fields.encode()).foundationObject().toMap());
}

// A save in `status` that nothing works on.
V2SaveFields notProcessing(const QString& status) {
  V2SaveFields fields;
  fields.status = status;
  fields.isActivelyProcessing = false;
  return fields;
}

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
    fields.entities = V2SaveEntities{found.people, found.organizations, found.places, found.topics};
  }
  return fields;
}

}  // namespace

QJsonObject settledStatusBody() { return saveFieldsBody(notProcessing(QStringLiteral("ready"))); }

QJsonObject waitingStatusBody() { return saveFieldsBody(notProcessing(QStringLiteral("queued"))); }

QJsonObject enrichmentWriteBackBody(const SelfHostEnrichmentJob& job, const SelfHostEnrichmentResult& result,
                                    const std::optional<QString>& failure, const QJsonValue& lastDocument,
                                    const QDateTime& now) {
  V2SaveFields fields = resultFields(result);
  if (failure) fields.statusReason = QStringLiteral("enrichment_failed: ") + *failure;
  QJsonObject body = saveFieldsBody(fields);
  if (result.resources) {
    QJsonArray resources;
    for (const SelfHostAIResource& resource : *result.resources) resources.append(resource.jsonObject());
    body.insert(QLatin1String(saveKey::resources), resources);
  }
  if (result.thumbnailMediaID) {
    QJsonObject thumbnail{{QLatin1String(saveKey::mediaObjectId), *result.thumbnailMediaID}};
    if (result.thumbnailWidth && result.thumbnailHeight && *result.thumbnailWidth >= 1 &&
        *result.thumbnailHeight >= 1) {
      thumbnail.insert(QStringLiteral("width"), *result.thumbnailWidth);
      thumbnail.insert(QStringLiteral("height"), *result.thumbnailHeight);
      thumbnail.insert(QStringLiteral("aspectRatio"), static_cast<double>(*result.thumbnailWidth) /
                                                          static_cast<double>(*result.thumbnailHeight));
    }
    if (result.dominantColor) thumbnail.insert(QStringLiteral("dominantColor"), *result.dominantColor);
    body.insert(QLatin1String(saveKey::thumbnail), thumbnail);
  }

  QJsonObject details;
  if (const auto existing = jsonMember(lastDocument, QLatin1String(saveKey::details));
      existing && existing->isObject())
    details = plainValue(*existing).toObject();
  const auto hasSearchableText = [&details] {
    const QJsonValue value = details.value(QLatin1String(saveKey::searchableText));
    return value.isString() && !value.toString().isEmpty();
  };
  bool wroteDetail = false;
  const auto put = [&](const char* key, const QJsonValue& value) {
    details.insert(QLatin1String(key), value);
    wroteDetail = true;
  };
  if (result.extractedText) {
    put("extractedText", *result.extractedText);
    if (!hasSearchableText()) put(saveKey::searchableText, *result.extractedText);
  }
  if (result.author) put("author", *result.author);
  if (result.authorHandle) put("authorHandle", *result.authorHandle);
  if (result.publishedAt) put("publishedAt", *result.publishedAt);
  if (result.durationSeconds) {
    put("durationSeconds", *result.durationSeconds);
    put("durationMs", *result.durationSeconds * 1000);
  }
  if (result.recipe) put(saveKey::recipe, result.recipe->jsonObject());
  if (result.itinerary) put(saveKey::itinerary, result.itinerary->jsonObject());
  if (result.caption) put(saveKey::caption, *result.caption);
  if (result.transcript) put(saveKey::transcript, *result.transcript);
  if (result.frameText) put("frameText", *result.frameText);
  if (result.visual) put("visual", result.visual->json);
  if (result.stats) {
    QJsonObject stats;
    for (auto it = result.stats->cbegin(); it != result.stats->cend(); ++it)
      stats.insert(it.key(), it.value());
    put("stats", stats);
  }
  bool wroteMedia = false;
  if (result.carousel && !result.carousel->empty()) {
    QJsonArray media;
    for (const SelfHostIngestMediaRef& ref : *result.carousel)
      media.append(QJsonObject{{QStringLiteral("position"), ref.position},
                               {QLatin1String(saveKey::mediaObjectId), ref.mediaObjectID},
                               {QStringLiteral("kind"), ref.kind}});
    details.insert(QStringLiteral("media"), media);
    wroteMedia = true;
  }
  if (wroteDetail || wroteMedia) {
    if (!hasSearchableText()) {
      QStringList parts;
      for (const auto* part : {&result.previewText, &result.transcript, &result.frameText})
        if (*part) parts << **part;
      const QString joined = parts.join(QLatin1Char('\n'));
      if (!joined.isEmpty()) details.insert(QLatin1String(saveKey::searchableText), joined.left(20000));
    }
    body.insert(QLatin1String(saveKey::details), details);
  }

  QJsonArray steps;
  for (const SelfHostEnrichmentStep& step : result.steps) steps.append(step.jsonObject());
  QJsonObject enrichment{
      {QStringLiteral("version"), job.targetVersion},
      {QStringLiteral("status"), failure ? QStringLiteral("failed") : QStringLiteral("done")},
      {QStringLiteral("at"), now.toUTC().toString(Qt::ISODate)},
      {QStringLiteral("engine"), QStringLiteral("mac")},
      {QStringLiteral("steps"), steps}};
  if (failure) {
    enrichment.insert(QStringLiteral("error"), *failure);
  }
  body.insert(QLatin1String(saveKey::enrichment), enrichment);
  return body;
}

}  // namespace mivo
