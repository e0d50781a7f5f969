#include "Enrichment/EnrichmentWriteBack.hpp"

#include <QJsonDocument>
#include <vector>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

namespace {

void putString(QJsonObject& body, const char* key, const std::optional<QString>& value) {
  if (value) body.insert(QLatin1String(key), *value);
}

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

// The save's own fields the result sets (its kind, tags, category, takeaways and entities), in the
// form Bookmark::encode gives a save.
void putSaveFields(QJsonObject& body, const SelfHostEnrichmentResult& result) {
  Bookmark save;
  std::vector<const char*> keys;
  const auto take = [&keys](const char* key, auto& field, const auto& value) {
    if (!value) return;
    field = *value;
    keys.push_back(key);
  };
  take("type", save.type, result.contentType);
  take("tags", save.tags, result.tags);
  take("category", save.category, result.category);
  take("takeaways", save.takeaways, result.takeaways);
  if (result.entities) {
    const SelfHostAIEntities& found = *result.entities;
    save.editExtras().entities =
        BookmarkEntities{found.people, found.organizations, found.places, found.topics};
    keys.push_back("entities");
  }
  if (keys.empty()) return;
  const QJsonObject encoded =
      QJsonDocument::fromJson(
          QByteArray::fromStdString(save.encode(coding::DateForm::referenceSeconds).dump()))
          .object();
  for (const char* key : keys) body.insert(QLatin1String(key), encoded.value(QLatin1String(key)));
}

}  // namespace

QJsonObject settledStatusBody() {
  return {{QStringLiteral("status"), QStringLiteral("ready")},
          {QStringLiteral("isActivelyProcessing"), false}};
}

QJsonObject waitingStatusBody() {
  return {{QStringLiteral("status"), QStringLiteral("queued")},
          {QStringLiteral("isActivelyProcessing"), false}};
}

QJsonObject enrichmentWriteBackBody(const SelfHostEnrichmentJob& job, const SelfHostEnrichmentResult& result,
                                    const std::optional<QString>& failure, const QJsonValue& lastDocument,
                                    const QDateTime& now) {
  QJsonObject body = settledStatusBody();
  putString(body, "displayTitle", result.displayTitle);
  putString(body, "sourcePermalinkUrl", result.sourcePermalinkURL);
  putString(body, "sourcePlatform", result.sourcePlatform);
  putString(body, "mediaKind", result.mediaKind);
  putString(body, "contentTypeIcon", result.contentTypeIcon);
  putString(body, "primaryMediaId", result.primaryMediaID);
  putString(body, "previewText", result.previewText);
  putString(body, "platformDisplayName", result.platformDisplayName);
  putString(body, "sourceHost", result.sourceHost);
  putSaveFields(body, result);
  if (result.resources) {
    QJsonArray resources;
    for (const SelfHostAIResource& resource : *result.resources) resources.append(resource.jsonObject());
    body.insert(QStringLiteral("resources"), resources);
  }
  if (result.thumbnailMediaID) {
    body.insert(QStringLiteral("thumbnailMediaId"), *result.thumbnailMediaID);
    QJsonObject thumbnail{{QStringLiteral("mediaObjectId"), *result.thumbnailMediaID}};
    if (result.thumbnailWidth && result.thumbnailHeight && *result.thumbnailWidth >= 1 &&
        *result.thumbnailHeight >= 1) {
      thumbnail.insert(QStringLiteral("width"), *result.thumbnailWidth);
      thumbnail.insert(QStringLiteral("height"), *result.thumbnailHeight);
      thumbnail.insert(QStringLiteral("aspectRatio"), static_cast<double>(*result.thumbnailWidth) /
                                                          static_cast<double>(*result.thumbnailHeight));
    }
    if (result.dominantColor) thumbnail.insert(QStringLiteral("dominantColor"), *result.dominantColor);
    body.insert(QStringLiteral("thumbnail"), thumbnail);
  }

  QJsonObject details;
  if (const auto existing = jsonMember(lastDocument, QStringLiteral("details"));
      existing && existing->isObject())
    details = plainValue(*existing).toObject();
  const auto hasSearchableText = [&details] {
    const QJsonValue value = details.value(QStringLiteral("searchableText"));
    return value.isString() && !value.toString().isEmpty();
  };
  bool wroteDetail = false;
  const auto put = [&](const char* key, const QJsonValue& value) {
    details.insert(QLatin1String(key), value);
    wroteDetail = true;
  };
  if (result.extractedText) {
    put("extractedText", *result.extractedText);
    if (!hasSearchableText()) put("searchableText", *result.extractedText);
  }
  if (result.author) put("author", *result.author);
  if (result.authorHandle) put("authorHandle", *result.authorHandle);
  if (result.publishedAt) put("publishedAt", *result.publishedAt);
  if (result.durationSeconds) {
    put("durationSeconds", *result.durationSeconds);
    put("durationMs", *result.durationSeconds * 1000);
  }
  if (result.recipe) put("recipe", result.recipe->jsonObject());
  if (result.itinerary) put("itinerary", result.itinerary->jsonObject());
  if (result.caption) put("caption", *result.caption);
  if (result.transcript) put("transcript", *result.transcript);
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
                               {QStringLiteral("mediaObjectId"), ref.mediaObjectID},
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
      if (!joined.isEmpty()) details.insert(QStringLiteral("searchableText"), joined.left(20000));
    }
    body.insert(QStringLiteral("details"), details);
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
    body.insert(QStringLiteral("statusReason"), QStringLiteral("enrichment_failed: ") + *failure);
  }
  body.insert(QStringLiteral("enrichment"), enrichment);
  return body;
}

}  // namespace mivo
