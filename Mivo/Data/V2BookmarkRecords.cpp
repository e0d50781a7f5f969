#include "Data/V2BookmarkRecords.hpp"

#include <nlohmann/json.hpp>

#include "Data/V2JSONValue.hpp"
#include "Data/V2RecordReader.hpp"

namespace mivo {

using namespace record;

namespace {

std::optional<QString> text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return QString::fromStdString(*value);
}

QStringList texts(const std::vector<std::string>& values) {
  QStringList list;
  for (const auto& value : values) list.push_back(QString::fromStdString(value));
  return list;
}

// The record under "bookmark", else under "data" (required then).
template <class Read>
auto bookmarkOrData(const nlohmann::json& root, Read read) {
  expectObject(root, QString());
  if (const nlohmann::json* bookmark = member(root, "bookmark"))
    return read(*bookmark, QStringLiteral("bookmark"));
  const nlohmann::json* data = member(root, "data");
  if (!data) throw V2DecodingError("Missing value at \"data\"");
  return read(*data, QStringLiteral("data"));
}

}  // namespace

V2BookmarkPreviewDTO V2BookmarkPreviewDTO::fromJson(const nlohmann::json& object, const QString& path) {
  expectObject(object, path);
  V2BookmarkPreviewDTO preview;
  preview.id = requiredText(object, "id", path);
  preview.displayTitle = requiredText(object, "displayTitle", path);
  preview.previewText = optionalText(object, "previewText", path);
  preview.status = optionalText(object, "status", path).value_or(QStringLiteral("ready"));
  preview.isActivelyProcessing = optionalBool(object, "isActivelyProcessing", path);
  preview.sourcePlatform = optionalText(object, "sourcePlatform", path);
  preview.sourcePermalinkUrl = optionalText(object, "sourcePermalinkUrl", path);
  preview.sourceOriginalSharedUrl = optionalText(object, "sourceOriginalSharedUrl", path);
  preview.category = optionalText(object, "category", path);
  preview.type = optionalText(object, "type", path);
  preview.mediaKind = optionalText(object, "mediaKind", path);
  preview.primaryMediaId = optionalText(object, "primaryMediaId", path);
  preview.thumbnailMediaId = optionalText(object, "thumbnailMediaId", path);
  preview.platformDisplayName = optionalText(object, "platformDisplayName", path);
  preview.sourceHost = optionalText(object, "sourceHost", path);
  preview.tags = optionalTexts(object, "tags", path).value_or(QStringList());
  preview.savedAt = optionalText(object, "savedAt", path);
  preview.sortAt = optionalText(object, "sortAt", path);
  preview.createdAt = optionalText(object, "createdAt", path);
  if (const nlohmann::json* thumbnail = member(object, "thumbnail")) {
    const QString at = keyPath(path, "thumbnail");
    expectObject(*thumbnail, at);
    preview.thumbnail = V2BookmarkThumbnailDTO{optionalText(*thumbnail, "mediaObjectId", at),
                                               optionalText(*thumbnail, "readUrl", at),
                                               optionalText(*thumbnail, "expiresAt", at)};
  }
  preview.shareId = optionalText(object, "shareId", path);
  preview.shareUrl = optionalText(object, "shareUrl", path);
  preview.takeaways = optionalTexts(object, "takeaways", path);
  return preview;
}

V2BookmarkPreviewDTO V2BookmarkPreviewDTO::fromFeed(const MivoCore::FeedBookmark& feed) {
  V2BookmarkPreviewDTO preview;
  preview.id = QString::fromStdString(feed.id);
  preview.displayTitle = QString::fromStdString(feed.displayTitle);
  preview.previewText = text(feed.previewText);
  preview.status = QString::fromStdString(feed.status);
  preview.isActivelyProcessing = feed.isActivelyProcessing;
  preview.sourcePlatform = QString::fromStdString(feed.sourcePlatform);
  preview.sourcePermalinkUrl = text(feed.sourcePermalinkUrl);
  preview.sourceOriginalSharedUrl = text(feed.sourceOriginalSharedUrl);
  preview.category = text(feed.category);
  preview.type = text(feed.contentType);
  preview.mediaKind = text(feed.mediaKind);
  preview.primaryMediaId = text(feed.primaryMediaId);
  preview.thumbnailMediaId = text(feed.thumbnailMediaId);
  preview.platformDisplayName = text(feed.platformDisplayName);
  preview.sourceHost = text(feed.sourceHost);
  preview.tags = texts(feed.tags);
  preview.savedAt = QString::fromStdString(feed.savedAt);
  preview.sortAt = QString::fromStdString(feed.sortAt);
  preview.createdAt = QString::fromStdString(feed.createdAt);
  if (feed.thumbnail) {
    preview.thumbnail = V2BookmarkThumbnailDTO{
        text(feed.thumbnail->mediaObjectId), text(feed.thumbnail->readUrl), text(feed.thumbnail->expiresAt)};
  }
  preview.shareId = text(feed.shareId);
  preview.shareUrl = text(feed.shareUrl);
  if (!feed.takeaways.empty()) preview.takeaways = texts(feed.takeaways);
  return preview;
}

V2SearchResponseDTO V2SearchResponseDTO::decodeV2(const QByteArray& body) {
  const nlohmann::json root = parse(body);
  expectObject(root, QString());
  const auto data = root.find("data");
  if (data == root.end() || !data->is_object()) throw V2DecodingError("Expected an object at \"data\"");
  V2SearchResponseDTO response;
  const nlohmann::json* items = member(*data, "items");
  if (!items) return response;
  if (!items->is_array()) throw V2DecodingError("Expected a list at \"data.items\"");
  for (std::size_t i = 0; i < items->size(); ++i) {
    const QString at = QStringLiteral("data.items[%1]").arg(i);
    const auto& hit = (*items)[i];
    expectObject(hit, at);
    const nlohmann::json* bookmark = member(hit, "bookmark");
    if (!bookmark) throw V2DecodingError(("Missing value at \"" + at + ".bookmark\"").toStdString());
    response.items.push_back({V2BookmarkPreviewDTO::fromJson(*bookmark, keyPath(at, "bookmark")),
                              optionalText(hit, "snippet", at)});
  }
  return response;
}

QByteArray V2CreateBookmarkRequestDTO::encode() const {
  nlohmann::json detailsObject = nlohmann::json::object();
  if (details.userNote) detailsObject["userNote"] = details.userNote->toStdString();
  if (details.searchableText) detailsObject["searchableText"] = details.searchableText->toStdString();
  const nlohmann::json body{{"sourcePlatform", sourcePlatform.toStdString()},
                            {"sourceOriginalSharedUrl", sourceOriginalSharedUrl.toStdString()},
                            {"displayTitle", displayTitle.toStdString()},
                            {"clientRequestId", clientRequestId.toStdString()},
                            {"mediaIntent", mediaIntent.toStdString()},
                            {"details", detailsObject}};
  return QByteArray::fromStdString(body.dump());
}

V2CreateBookmarkResponseDTO V2CreateBookmarkResponseDTO::decodeV2(const QByteArray& body) {
  return {bookmarkOrData(parse(body), &V2BookmarkPreviewDTO::fromJson)};
}

V2BookmarkDetailDTO V2BookmarkDetailDTO::fromJson(const nlohmann::json& object, const QString& path) {
  V2BookmarkDetailDTO detail;
  detail.preview = V2BookmarkPreviewDTO::fromJson(object, path);
  // The top-level legacy values are read leniently: an unreadable one is dropped.
  if (const nlohmann::json* recipe = member(object, "recipe"); recipe && recipe->is_object())
    detail.legacyRecipe = V2JSONValue::fromJson(*recipe).foundationObject().toMap();
  if (const nlohmann::json* itinerary = member(object, "itinerary"); itinerary && itinerary->is_object())
    detail.legacyItinerary = V2JSONValue::fromJson(*itinerary).foundationObject().toMap();
  if (const nlohmann::json* resources = member(object, "resources"); resources && resources->is_array())
    detail.topLevelResources = V2JSONValue::fromJson(*resources).foundationObject().toList();
  if (const nlohmann::json* details = member(object, "details")) {
    const QString at = keyPath(path, "details");
    expectObject(*details, at);
    Details& d = detail.details;
    d.caption = optionalText(*details, "caption", at);
    d.userNote = optionalText(*details, "userNote", at);
    d.searchableText = optionalText(*details, "searchableText", at);
    d.transcript = optionalText(*details, "transcript", at);
    d.takeaways = optionalTexts(*details, "takeaways", at);
    d.recipe = optionalObject(*details, "recipe", at);
    d.itinerary = optionalObject(*details, "itinerary", at);
    d.resources = optionalArray(*details, "resources", at);
  }
  return detail;
}

V2BookmarkDetailResponseDTO V2BookmarkDetailResponseDTO::decodeV2(const QByteArray& body) {
  return {bookmarkOrData(parse(body), &V2BookmarkDetailDTO::fromJson)};
}

}  // namespace mivo
