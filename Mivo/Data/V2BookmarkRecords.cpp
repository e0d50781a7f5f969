/*
 * Turns the bodies of v2 answers into plain Qt records and writes the body of a bookmark creation.
 * Answers are parsed to JSON and read through object readers that carry the path walked so far.
 * Search hits, created bookmarks, changed saves and details share one preview reader, so a rule
 * added there reaches all four. A second builder makes the same preview from the core's feed item
 * and has to follow the same rules for failed enrichment and empty takeaways, or one save would
 * look different depending on where it came from.
 */
#include "Data/V2BookmarkRecords.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Data/V2JSONValue.hpp"
#include "Data/V2SaveFields.hpp"

namespace mivo {

namespace {

// None stays none, while an empty text stays a present, empty one; the comparison of previews
// tells the two apart.
std::optional<QString> qtText(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return QString::fromStdString(*value);
}

QStringList qtTexts(const std::vector<std::string>& values) {
  QStringList list;
  for (const auto& value : values) list.push_back(QString::fromStdString(value));
  return list;
}

// The record under "bookmark", else under "data" (required then).
template <class Read>
auto bookmarkOrData(const nlohmann::json& root, Read read) {
  // The path starts empty because the root is the whole body. With neither key present the error
  // names "data", the branch that is left.
  const coding::ObjectReader answer(root, {});
  if (answer.member("bookmark")) return answer.requiredRecord("bookmark", read);
  return answer.requiredRecord("data", read);
}

// An object member in its loose Qt form.
std::optional<QVariantMap> variantObject(const coding::ObjectReader& reader, const char* key) {
  const nlohmann::json* value = reader.object(key);
  // Leaving early keeps an absent object apart from an empty one: none here, but an empty map for
  // {}.
  if (!value) return std::nullopt;
  return V2JSONValue::fromJson(*value).foundationObject().toMap();
}

std::optional<QVariantList> variantList(const coding::ObjectReader& reader, const char* key) {
  const nlohmann::json* value = reader.list(key);
  if (!value) return std::nullopt;
  return V2JSONValue::fromJson(*value).foundationObject().toList();
}

}  // namespace

// Only the id and the title are demanded; an object without either fails as a whole. The other
// members may be missing and then stay none or take the default given here.
V2BookmarkPreviewDTO V2BookmarkPreviewDTO::fromJson(const nlohmann::json& object,
                                                    const coding::CodingPath& path) {
  const coding::ObjectReader reader(object, path);
  V2BookmarkPreviewDTO preview;
  preview.id = reader.requiredText(saveKey::id);
  preview.displayTitle = reader.requiredText(saveKey::displayTitle);
  preview.previewText = reader.text(saveKey::previewText);
  preview.status = reader.text(saveKey::status).value_or(QStringLiteral("ready"));
  // A failed enrichment leaves the save "ready" on the server; the views show it as failed.
  const std::optional<QString> reason = reader.text(saveKey::statusReason);
  // Only the start of the reason counts, so a longer code such as "enrichment_failed_x" also marks
  // the save as failed, while a reason with those words further on does not.
  bool enrichmentFailed = reason && reason->startsWith(QLatin1String("enrichment_failed"));
  if (const nlohmann::json* enrichment = reader.object(saveKey::enrichment)) {
    const auto status = enrichment->find(saveKey::status);
    // The type is checked before the value is taken, since get<std::string>() throws on a number
    // or null. Such a status is passed over and the reason alone decides.
    enrichmentFailed = enrichmentFailed || (status != enrichment->end() && status->is_string() &&
                                            status->get<std::string>() == "failed");
  }
  // Must come after the status was read, because it replaces whatever the server sent: "ready"
  // with a failed enrichment ends as "failed".
  if (enrichmentFailed) preview.status = QStringLiteral("failed");
  preview.isActivelyProcessing = reader.flag(saveKey::isActivelyProcessing);
  preview.sourcePlatform = reader.text(saveKey::sourcePlatform);
  preview.sourcePermalinkUrl = reader.text(saveKey::sourcePermalinkUrl);
  preview.sourceOriginalSharedUrl = reader.text(saveKey::sourceOriginalSharedUrl);
  preview.category = reader.text(saveKey::category);
  preview.type = reader.text(saveKey::type);
  preview.mediaKind = reader.text(saveKey::mediaKind);
  preview.primaryMediaId = reader.text(saveKey::primaryMediaId);
  preview.thumbnailMediaId = reader.text(saveKey::thumbnailMediaId);
  preview.platformDisplayName = reader.text(saveKey::platformDisplayName);
  preview.sourceHost = reader.text(saveKey::sourceHost);
  // Missing tags become an empty list, unlike takeaways, which stay none.
  preview.tags = reader.texts(saveKey::tags).value_or(QStringList());
  preview.savedAt = reader.text(saveKey::savedAt);
  preview.sortAt = reader.text(saveKey::sortAt);
  preview.createdAt = reader.text(saveKey::createdAt);
  preview.thumbnail =
      reader.record(saveKey::thumbnail, [](const nlohmann::json& value, const coding::CodingPath& at) {
        // The nested reader gets the thumbnail's own path, so an error inside it names the full
        // way to the key.
        const coding::ObjectReader thumbnail(value, at);
        return V2BookmarkThumbnailDTO{thumbnail.text(saveKey::mediaObjectId),
                                      thumbnail.text(saveKey::readUrl), thumbnail.text(saveKey::expiresAt)};
      });
  preview.shareId = reader.text(saveKey::shareId);
  preview.shareUrl = reader.text(saveKey::shareUrl);
  // None when empty, as the core's feed reads them: a save read from either compares equal.
  if (auto takeaways = reader.texts(saveKey::takeaways); takeaways && !takeaways->isEmpty())
    preview.takeaways = std::move(takeaways);
  return preview;
}

// Builds the preview field by field from the core's typed record, without JSON or paths. A field
// added to the preview has to be filled here as well as in fromJson, or previews of the same save
// stop comparing equal.
V2BookmarkPreviewDTO V2BookmarkPreviewDTO::fromFeed(const MivoCore::FeedBookmark& feed) {
  V2BookmarkPreviewDTO preview;
  preview.id = QString::fromStdString(feed.id);
  preview.displayTitle = QString::fromStdString(feed.displayTitle);
  preview.previewText = qtText(feed.previewText);
  preview.status = QString::fromStdString(feed.status);
  // rfind with position 0 tries a match at the very start only, which makes it a prefix test like
  // startsWith in fromJson.
  if (feed.statusReason && feed.statusReason->rfind("enrichment_failed", 0) == 0)
    preview.status = QStringLiteral("failed");
  preview.isActivelyProcessing = feed.isActivelyProcessing;
  // The feed record holds this and the three time values as plain strings, so these optionals are
  // always set here, even when the text is empty.
  preview.sourcePlatform = QString::fromStdString(feed.sourcePlatform);
  preview.sourcePermalinkUrl = qtText(feed.sourcePermalinkUrl);
  preview.sourceOriginalSharedUrl = qtText(feed.sourceOriginalSharedUrl);
  preview.category = qtText(feed.category);
  preview.type = qtText(feed.contentType);
  preview.mediaKind = qtText(feed.mediaKind);
  preview.primaryMediaId = qtText(feed.primaryMediaId);
  preview.thumbnailMediaId = qtText(feed.thumbnailMediaId);
  preview.platformDisplayName = qtText(feed.platformDisplayName);
  preview.sourceHost = qtText(feed.sourceHost);
  preview.tags = qtTexts(feed.tags);
  preview.savedAt = QString::fromStdString(feed.savedAt);
  preview.sortAt = QString::fromStdString(feed.sortAt);
  preview.createdAt = QString::fromStdString(feed.createdAt);
  if (feed.thumbnail) {
    preview.thumbnail =
        V2BookmarkThumbnailDTO{qtText(feed.thumbnail->mediaObjectId), qtText(feed.thumbnail->readUrl),
                               qtText(feed.thumbnail->expiresAt)};
  }
  preview.shareId = qtText(feed.shareId);
  preview.shareUrl = qtText(feed.shareUrl);
  if (!feed.takeaways.empty()) preview.takeaways = qtTexts(feed.takeaways);
  return preview;
}

// Reads one page in two passes over "data": the first measures every kind of record, the second
// sorts the saves into changed and deleted. The next position is read from beside "data", not from
// inside it, and is required, as a caller could not go on without it.
V2BookmarkChangesDTO V2BookmarkChangesDTO::decodeV2(const QByteArray& body) {
  const nlohmann::json root = coding::parseJSON(body);
  const coding::ObjectReader answer(root, {});
  const coding::ObjectReader data(answer.required("data"), answer.pathTo("data"));
  V2BookmarkChangesDTO page;
  page.nextSince = answer.requiredInteger("nextSince");
  for (const auto& [kind, entries] : data.json().items()) {
    // A member that is no array is not a list of changes and does not count towards the page's
    // size.
    if (!entries.is_array()) continue;
    const nlohmann::json& list = entries;
    page.kinds.emplace_back(list.size(), [&list](std::size_t i) {
      const nlohmann::json& entry = list[i];
      const auto at = entry.is_object() ? entry.find("updatedAt") : entry.end();
      return at != entry.end() && at->is_string() ? QString::fromStdString(at->get<std::string>())
                                                  : QString();
    });
    // The largest list decides, not the number of saves: with 3 bookmarks and 50 entries of
    // another kind this ends at 50. A caller that asked for 50 then knows that more may follow,
    // which the 3 saves alone would hide.
    page.mostOfOneKind = std::max(page.mostOfOneKind, list.size());
  }
  const nlohmann::json* saves = data.list("bookmarks");
  // A page may hold changes of other kinds only. It still carries its size and next position, so
  // the caller can move past it.
  if (!saves) return page;
  const coding::CodingPath at = data.pathTo("bookmarks");
  for (std::size_t i = 0; i < saves->size(); ++i) {
    const nlohmann::json& entry = (*saves)[i];
    // The index is part of the path, so an error points at the one entry that could not be read.
    const coding::CodingPath path =
        coding::appended(at, coding::CodingKey::position(static_cast<qsizetype>(i)));
    const coding::ObjectReader reader(entry, path);
    // A deleted save is read for its id alone. Passing it to fromJson would also demand a title,
    // and the page would fail on an entry without one.
    if (reader.member(saveKey::deletedAt)) {
      page.deleted.push_back(reader.requiredText(saveKey::id));
    } else {
      page.changed.push_back(V2BookmarkPreviewDTO::fromJson(entry, path));
    }
  }
  return page;
}

// "data" is required, but "items" inside it is not: without that list the response is simply
// empty.
V2SearchResponseDTO V2SearchResponseDTO::decodeV2(const QByteArray& body) {
  const nlohmann::json root = coding::parseJSON(body);
  const coding::ObjectReader answer(root, {});
  const coding::ObjectReader data(answer.required("data"), answer.pathTo("data"));
  V2SearchResponseDTO response;
  auto items = data.records("items", [](const nlohmann::json& value, const coding::CodingPath& at) {
    const coding::ObjectReader hit(value, at);
    // The save sits under its own "bookmark" key beside the snippet, so the hit itself is not a
    // preview and cannot be handed to fromJson directly.
    return V2SearchResultDTO{hit.requiredRecord("bookmark", &V2BookmarkPreviewDTO::fromJson),
                             hit.text("snippet")};
  });
  if (items) response.items = std::move(*items);
  return response;
}

// Goes through the shared save fields, so the key names of a creation are kept in one place
// instead of being repeated here.
QByteArray V2CreateBookmarkRequestDTO::encode() const {
  V2SaveFields fields;
  fields.sourcePlatform = sourcePlatform;
  fields.sourceOriginalSharedUrl = sourceOriginalSharedUrl;
  fields.displayTitle = displayTitle;
  fields.clientRequestId = clientRequestId;
  fields.mediaIntent = mediaIntent;
  // The details are created even when neither text is set; the two optionals inside them then stay
  // none.
  V2SaveFields::Details& written = fields.details.emplace();
  written.userNote = details.userNote;
  written.searchableText = details.searchableText;
  return QByteArray::fromStdString(fields.encode().dump());
}

V2CreateBookmarkResponseDTO V2CreateBookmarkResponseDTO::decodeV2(const QByteArray& body) {
  // The parsed document is a temporary that lives until this whole expression is done, so readers
  // may point into it. The record that leaves holds its own copies.
  return {bookmarkOrData(coding::parseJSON(body), &V2BookmarkPreviewDTO::fromJson)};
}

V2BookmarkDetailDTO V2BookmarkDetailDTO::fromJson(const nlohmann::json& object,
                                                  const coding::CodingPath& path) {
  V2BookmarkDetailDTO detail;
  // Preview and details come from the same object, so a missing id or title fails the detail too,
  // before anything else is read.
  detail.preview = V2BookmarkPreviewDTO::fromJson(object, path);
  const coding::ObjectReader reader(object, path);
  // The top-level legacy values are read leniently: an unreadable one is dropped.
  if (const nlohmann::json* recipe = reader.member(saveKey::recipe); recipe && recipe->is_object())
    detail.legacyRecipe = V2JSONValue::fromJson(*recipe).foundationObject().toMap();
  if (const nlohmann::json* itinerary = reader.member(saveKey::itinerary);
      itinerary && itinerary->is_object())
    detail.legacyItinerary = V2JSONValue::fromJson(*itinerary).foundationObject().toMap();
  if (const nlohmann::json* resources = reader.member(saveKey::resources); resources && resources->is_array())
    detail.topLevelResources = V2JSONValue::fromJson(*resources).foundationObject().toList();
  // Without details all their fields stay none. The recipe and itinerary found here are kept
  // beside the legacy top-level ones, and neither replaces the other.
  if (reader.member(saveKey::details)) {
    const coding::ObjectReader details(reader.required(saveKey::details), reader.pathTo(saveKey::details));
    Details& d = detail.details;
    d.caption = details.text(saveKey::caption);
    d.userNote = details.text(saveKey::userNote);
    d.searchableText = details.text(saveKey::searchableText);
    d.transcript = details.text(saveKey::transcript);
    d.takeaways = details.texts(saveKey::takeaways);
    d.recipe = variantObject(details, saveKey::recipe);
    d.itinerary = variantObject(details, saveKey::itinerary);
    d.resources = variantList(details, saveKey::resources);
  }
  return detail;
}

V2BookmarkDetailResponseDTO V2BookmarkDetailResponseDTO::decodeV2(const QByteArray& body) {
  // Accepts the same two envelopes as the creation answer and differs only in the reader passed
  // on.
  return {bookmarkOrData(coding::parseJSON(body), &V2BookmarkDetailDTO::fromJson)};
}

}  // namespace mivo
