#include "Bookmarks/Bookmark.hpp"

namespace mivo {

using coding::canonicallyEqual;
using coding::DateForm;
using coding::ObjectReader;
using coding::put;

namespace {

bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }

template <class T>
void putPart(nlohmann::json& object, const char* key, const SharedPart<T>& part) {
  if (part) object[key] = part->encode();
}

// `copy` takes `source`'s data when the two are equal.
template <class T>
void shareEqual(std::optional<T>& copy, const std::optional<T>& source) {
  if (copy && source && *copy == *source) copy = source;
}

void shareRepeatedTexts(Bookmark& b) {
  shareEqual(b.caption, b.summary);
  shareEqual(b.searchableText, b.summary);
  shareEqual(b.searchableText, b.caption);
  shareEqual(b.searchKeywords, b.tags);
  shareEqual(b.permalinkUrl, b.originalUrl);
  shareEqual(b.docId, b.firestoreId);
}

// Text identity of a corrupt creation time (not finite, or beyond the 64-bit range).
constexpr auto kInvalidSeconds = "invalid-date";

}  // namespace

std::optional<QString> wholeSecondsText(double epochSeconds) {
  const auto seconds = coding::checkedInt64(epochSeconds, true);
  if (!seconds) return std::nullopt;
  return QString::number(*seconds);
}

QString Bookmark::id() const {
  if (present(firestoreId)) return *firestoreId;
  if (present(docId)) return *docId;
  if (present(messageId)) return *messageId;
  return userId + QLatin1Char('_') + type + QLatin1Char('_') +
         wholeSecondsText(createdAt).value_or(QString::fromLatin1(kInvalidSeconds));
}

QStringList Bookmark::identityKeys() const {
  QStringList keys{id()};
  const std::optional<QString>& server = present(firestoreId) ? firestoreId : docId;
  for (const std::optional<QString>* key : {&server, &messageId}) {
    if (present(*key) && !keys.contains(**key)) keys.append(**key);
  }
  return keys;
}

Bookmark Bookmark::decode(const nlohmann::json& value, DateForm dates, const coding::CodingPath& path) {
  const ObjectReader r(value, path);
  Bookmark b;
  b.userId = r.requiredText("userId");
  b.messageId = r.text("messageId");
  b.originalUrl = r.text("originalUrl");
  b.permalinkUrl = r.text("permalinkUrl");
  b.type = r.requiredText("type");
  b.createdAt = r.requiredDate("createdAt", dates);
  b.title = r.text("title");
  b.summary = r.text("summary");
  b.tags = r.texts("tags");
  b.caption = r.text("caption");
  b.userNote = r.text("userNote");
  b.resources = r.records("resources", &Resource::decode);
  b.recipe = r.record("recipe", &RecipeInfo::decode);
  b.itinerary = r.record("itinerary", &ItineraryInfo::decode);
  b.takeaways = r.texts("takeaways");
  b.status = r.text("status");
  b.activeProcessing = r.flag("activeProcessing");
  b.thumbnailUrl = r.text("thumbnailUrl");
  b.thumbnailMediaObjectId = r.text("thumbnailMediaObjectId");
  b.category = r.text("category");
  b.location = r.record("location", &GenericLocation::decode);
  b.platform = r.text("platform");
  b.searchableText = r.text("searchableText");
  b.searchKeywords = r.texts("searchKeywords");
  b.transcript = r.text("transcript");
  b.relatedBookmarks = r.records("relatedBookmarks", &RelatedBookmark::decode);
  b.youtubeInfo = r.record("youtubeInfo", &YouTubeInfo::decode);
  b.entities = r.record("entities", &BookmarkEntities::decode);
  b.eventInfo = r.record("eventInfo", &EventInfo::decode);
  b.shareId = r.text("shareId");
  b.shareUrl = r.text("shareUrl");
  b.lastSharedAt = r.date("lastSharedAt", dates);
  shareRepeatedTexts(b);
  return b;
}

void Bookmark::shareTexts(SharedTexts& texts) {
  texts.share(userId);
  texts.share(type);
  texts.share(category);
  texts.share(platform);
  texts.share(status);
  texts.share(tags);
  shareRepeatedTexts(*this);
}

nlohmann::json Bookmark::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "userId", userId);
  put(o, "messageId", messageId);
  put(o, "originalUrl", originalUrl);
  put(o, "permalinkUrl", permalinkUrl);
  put(o, "type", type);
  o["createdAt"] = coding::encodeDate(createdAt, dates);
  put(o, "title", title);
  put(o, "summary", summary);
  put(o, "tags", tags);
  put(o, "caption", caption);
  put(o, "userNote", userNote);
  coding::putRecords(o, "resources", resources);
  putPart(o, "recipe", recipe);
  putPart(o, "itinerary", itinerary);
  put(o, "takeaways", takeaways);
  put(o, "status", status);
  put(o, "activeProcessing", activeProcessing);
  put(o, "thumbnailUrl", thumbnailUrl);
  put(o, "thumbnailMediaObjectId", thumbnailMediaObjectId);
  put(o, "category", category);
  putPart(o, "location", location);
  put(o, "platform", platform);
  put(o, "searchableText", searchableText);
  put(o, "searchKeywords", searchKeywords);
  put(o, "transcript", transcript);
  coding::putRecords(o, "relatedBookmarks", relatedBookmarks);
  putPart(o, "youtubeInfo", youtubeInfo);
  putPart(o, "entities", entities);
  putPart(o, "eventInfo", eventInfo);
  put(o, "shareId", shareId);
  put(o, "shareUrl", shareUrl);
  coding::putDate(o, "lastSharedAt", lastSharedAt, dates);
  return o;
}

bool operator==(const Bookmark& a, const Bookmark& b) {
  return canonicallyEqual(a.firestoreId, b.firestoreId) && canonicallyEqual(a.docId, b.docId) &&
         canonicallyEqual(a.userId, b.userId) && canonicallyEqual(a.messageId, b.messageId) &&
         canonicallyEqual(a.originalUrl, b.originalUrl) && canonicallyEqual(a.permalinkUrl, b.permalinkUrl) &&
         canonicallyEqual(a.type, b.type) && a.createdAt == b.createdAt &&
         canonicallyEqual(a.title, b.title) && canonicallyEqual(a.summary, b.summary) &&
         canonicallyEqual(a.tags, b.tags) && canonicallyEqual(a.caption, b.caption) &&
         canonicallyEqual(a.userNote, b.userNote) && a.resources == b.resources && a.recipe == b.recipe &&
         a.itinerary == b.itinerary && canonicallyEqual(a.takeaways, b.takeaways) &&
         canonicallyEqual(a.status, b.status) && a.activeProcessing == b.activeProcessing &&
         canonicallyEqual(a.thumbnailUrl, b.thumbnailUrl) &&
         canonicallyEqual(a.thumbnailMediaObjectId, b.thumbnailMediaObjectId) &&
         canonicallyEqual(a.category, b.category) && a.location == b.location &&
         canonicallyEqual(a.platform, b.platform) && canonicallyEqual(a.searchableText, b.searchableText) &&
         canonicallyEqual(a.searchKeywords, b.searchKeywords) &&
         canonicallyEqual(a.transcript, b.transcript) && a.relatedBookmarks == b.relatedBookmarks &&
         a.youtubeInfo == b.youtubeInfo && a.eventInfo == b.eventInfo && a.entities == b.entities &&
         canonicallyEqual(a.shareId, b.shareId) && canonicallyEqual(a.shareUrl, b.shareUrl) &&
         a.lastSharedAt == b.lastSharedAt;
}

CachedSaveFields Bookmark::cacheFields() const {
  CachedSaveFields fields;
  fields.id = id();
  fields.createdAtEpochSeconds = createdAt;
  fields.title = title;
  fields.summary = summary;
  fields.tags = tags;
  fields.caption = caption;
  fields.note = userNote;
  fields.category = category;
  return fields;
}

QByteArray Bookmark::encodeJSON() const { return coding::dumpJSON(encode(DateForm::referenceSeconds)); }

Bookmark Bookmark::decodeJSON(const QByteArray& payload) {
  return decode(coding::parseJSON(payload), DateForm::referenceSeconds);
}

}  // namespace mivo
