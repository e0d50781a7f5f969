/*
 * Converts a save to and from JSON, decides its identity and equality, and lets fields that repeat
 * one text hold one block. Decoding collects the rare parts in a separate value, which setExtras
 * stores or drops as a whole, and then joins the repeated texts; encoding writes the same keys
 * back. The identity methods follow the order of preference in id() and avoid building its string
 * where a stored id settles the question. Equality tries shared blocks first and compares contents
 * only when those differ.
 */
#include "Bookmarks/Bookmark.hpp"

namespace mivo {

using coding::canonicallyEqual;
using coding::DateForm;
using coding::ObjectReader;
using coding::put;

namespace {

// An empty id counts as missing, so the identity methods pass on to the next candidate instead of
// giving saves an empty identity.
bool present(const SharedText& text) { return text && !text.isEmpty(); }

// The tests go from cheap to costly: same block, presence, same characters, then canonical
// equivalence, under which a precomposed "é" equals "e" with a combining accent. Absent and empty
// are different here.
bool sameText(const SharedText& a, const SharedText& b) {
  if (a.sharesWith(b)) return true;
  if (!a || !b) return !a && !b;
  if (QAnyStringView::equal(a.view(), b.view())) return true;
  // ASCII texts are canonically equivalent only when equal.
  return !(a.isAscii() && b.isAscii()) && canonicallyEqual(*a, *b);
}

bool sameText(const CompactText& a, const CompactText& b) {
  if (a.sharesWith(b)) return true;
  if (!a || !b) return !a && !b;
  if (a == b) return true;
  return !(a.isAscii() && b.isAscii()) && canonicallyEqual(*a, *b);
}

// For the texts that are always there: absent is empty.
bool sameRequiredText(const SharedText& a, const SharedText& b) {
  // Matches encode, which writes an absent owner or type as "": a save must stay equal to itself
  // after a round trip.
  return (a.isEmpty() && b.isEmpty()) || sameText(a, b);
}

bool sameTexts(const SharedTextList& a, const SharedTextList& b) {
  return a.sharesWith(b) || canonicallyEqual(a.optional(), b.optional());
}

template <class Text>
void putText(nlohmann::json& object, const char* key, const Text& text) {
  // An absent text leaves its key out, while a present but empty one is written, so the two stay
  // distinct in the JSON.
  if (text) put(object, key, *text);
}

void putTexts(nlohmann::json& object, const char* key, const SharedTextList& texts) {
  if (texts) put(object, key, *texts);
}

template <class T>
void putList(nlohmann::json& object, const char* key, const SharedPart<std::vector<T>>& records) {
  if (records) object[key] = coding::encodeList(*records);
}

template <class T>
void putPart(nlohmann::json& object, const char* key, const SharedPart<T>& part) {
  if (part) object[key] = part->encode();
}

// `copy` takes `source`'s text when the two are equal.
template <class Text>
void shareEqual(Text& copy, const Text& source) {
  // Both sides must be present, so sharing never turns an absent field into a set one. A pair that
  // already shares skips the comparison of contents.
  if (copy && source && !copy.sharesWith(source) && copy == source) copy = source;
}

// `copy` takes `source`'s data when the two are equal.
template <class T>
void shareEqual(SharedPart<T>& copy, const SharedPart<T>& source) {
  if (copy && source && !copy.sharesWith(source) && *copy == *source) copy = source;
}

void shareRepeatedTexts(Bookmark& b) {
  shareEqual(b.caption, b.summary);
  // The summary is tried before the caption. When all three texts are equal, the searchable text
  // already shares the summary's block by the next line, which then does nothing; when only
  // caption and searchable text agree, that line joins them.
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
  if (present(messageId())) return *messageId();
  // Owner "u1", type "link" and time 1700000000.9 give "u1_link_1700000000"; a corrupt time gives
  // "u1_link_invalid-date". Saves of one owner and type made within the same second therefore
  // share this id.
  return userId.value_or(QString()) + QLatin1Char('_') + type.value_or(QString()) + QLatin1Char('_') +
         wholeSecondsText(createdAt).value_or(QString::fromLatin1(kInvalidSeconds));
}

bool Bookmark::hasSameID(const Bookmark& other) const {
  // The shortcut needs the id on both sides. A save with firestoreId "a" and one with only docId
  // "a" are the same save, which the comparison of the full ids below finds.
  if (present(firestoreId) && present(other.firestoreId)) return firestoreId == other.firestoreId;
  return id() == other.id();
}

bool Bookmark::hasID(const SharedText& id) const {
  if (present(firestoreId)) return firestoreId == id;
  // The parameter hides the method of the same name, hence this->. An absent id matches nothing
  // here, even when the save's own id had to be composed.
  return id && id == this->id();
}

bool Bookmark::isID(QAnyStringView id) const {
  for (const SharedText* stored : {&firestoreId, &docId, &messageId()}) {
    // The first stored id decides, whether it matches or not, because id() would return that one.
    // With firestoreId "a" and messageId "m", isID("m") is false while isKnownBy("m") is true.
    if (present(*stored)) return QAnyStringView::equal(stored->view(), id);
  }
  return QAnyStringView::equal(this->id(), id);
}

bool Bookmark::isKnownBy(QAnyStringView key) const {
  // docId stands in only when firestoreId is missing or empty; with both set, docId is not a key.
  // identityKeys makes the same choice, and the two must stay in step.
  const SharedText& server = present(firestoreId) ? firestoreId : docId;
  if (present(server) && QAnyStringView::equal(server.view(), key)) return true;
  if (present(messageId()) && QAnyStringView::equal(messageId().view(), key)) return true;
  // Else id() is one of those two, or made of the owner, the type and the time.
  return !present(server) && !present(messageId()) && QAnyStringView::equal(id(), key);
}

QStringList Bookmark::identityKeys() const {
  // id() comes first and is often one of the stored ids, so the loop checks for duplicates:
  // firestoreId "a" with messageId "m" gives "a", "m", and a messageId alone gives one key.
  QStringList keys{id()};
  const SharedText& server = present(firestoreId) ? firestoreId : docId;
  for (const SharedText* key : {&server, &messageId()}) {
    if (present(*key) && !keys.contains(**key)) keys.append(**key);
  }
  return keys;
}

Bookmark Bookmark::decode(const nlohmann::json& value, DateForm dates, const coding::CodingPath& path) {
  // A property added here also needs its line in encode and in operator==, or it is lost when
  // stored or its changes go unnoticed.
  const ObjectReader r(value, path);
  Bookmark b;
  BookmarkExtras e;
  b.userId = r.requiredText("userId");
  e.messageId = r.text("messageId");
  b.originalUrl = r.text("originalUrl");
  b.permalinkUrl = r.text("permalinkUrl");
  b.type = r.requiredText("type");
  b.createdAt = r.requiredDate("createdAt", dates);
  b.title = r.text("title");
  b.summary = r.text("summary");
  b.tags = r.texts("tags");
  b.caption = r.text("caption");
  e.userNote = r.text("userNote");
  e.resources = r.records("resources", &Resource::decode);
  e.recipe = r.record("recipe", &RecipeInfo::decode);
  e.itinerary = r.record("itinerary", &ItineraryInfo::decode);
  b.takeaways = r.texts("takeaways");
  b.status = r.text("status");
  b.activeProcessing = r.flag("activeProcessing");
  b.thumbnailUrl = r.text("thumbnailUrl");
  b.thumbnailMediaObjectId = r.text("thumbnailMediaObjectId");
  b.category = r.text("category");
  e.location = r.record("location", &GenericLocation::decode);
  b.platform = r.text("platform");
  b.searchableText = r.text("searchableText");
  b.searchKeywords = r.texts("searchKeywords");
  e.transcript = r.text("transcript");
  e.relatedBookmarks = r.records("relatedBookmarks", &RelatedBookmark::decode);
  e.youtubeInfo = r.record("youtubeInfo", &YouTubeInfo::decode);
  e.entities = r.record("entities", &BookmarkEntities::decode);
  e.eventInfo = r.record("eventInfo", &EventInfo::decode);
  e.shareId = r.text("shareId");
  e.shareUrl = r.text("shareUrl");
  e.lastSharedAt = r.date("lastSharedAt", dates);
  // The rare parts are handed over together, so a save without any of them ends with no block;
  // filling them through editExtras() would create one for each save.
  b.setExtras(std::move(e));
  shareRepeatedTexts(b);
  return b;
}

void Bookmark::shareTexts(SharedTexts& texts) {
  texts.share(userId);
  texts.share(type);
  texts.share(category);
  texts.share(platform);
  texts.share(status);
  // The tags must be shared before the repeated texts are joined: the keywords then take the
  // list's copy of the tags instead of holding on to the old one.
  texts.share(tags);
  shareRepeatedTexts(*this);
  texts.share(title);
  // Coded once for the fields that share the text.
  const CompactText before = summary, beforeCaption = caption;
  texts.share(summary);
  if (caption.sharesWith(before))
    caption = summary;
  else
    texts.share(caption);
  if (searchableText.sharesWith(before))
    searchableText = summary;
  else if (searchableText.sharesWith(beforeCaption))
    searchableText = caption;
  else
    texts.share(searchableText);
}

nlohmann::json Bookmark::encode(DateForm dates) const {
  // May be the static empty block, in which case the rare keys are left out.
  const BookmarkExtras& e = extras();
  nlohmann::json o = nlohmann::json::object();
  // Owner and type are written even when absent, since decode requires both keys.
  put(o, "userId", userId.value_or(QString()));
  putText(o, "messageId", e.messageId);
  putText(o, "originalUrl", originalUrl);
  putText(o, "permalinkUrl", permalinkUrl);
  put(o, "type", type.value_or(QString()));
  o["createdAt"] = coding::encodeDate(createdAt, dates);
  putText(o, "title", title);
  putText(o, "summary", summary);
  putTexts(o, "tags", tags);
  putText(o, "caption", caption);
  putText(o, "userNote", e.userNote);
  putList(o, "resources", e.resources);
  putPart(o, "recipe", e.recipe);
  putPart(o, "itinerary", e.itinerary);
  putTexts(o, "takeaways", takeaways);
  putText(o, "status", status);
  put(o, "activeProcessing", activeProcessing);
  putText(o, "thumbnailUrl", thumbnailUrl);
  putText(o, "thumbnailMediaObjectId", thumbnailMediaObjectId);
  putText(o, "category", category);
  putPart(o, "location", e.location);
  putText(o, "platform", platform);
  putText(o, "searchableText", searchableText);
  putTexts(o, "searchKeywords", searchKeywords);
  putText(o, "transcript", e.transcript);
  putList(o, "relatedBookmarks", e.relatedBookmarks);
  putPart(o, "youtubeInfo", e.youtubeInfo);
  putPart(o, "entities", e.entities);
  putPart(o, "eventInfo", e.eventInfo);
  putText(o, "shareId", e.shareId);
  putText(o, "shareUrl", e.shareUrl);
  coding::putDate(o, "lastSharedAt", e.lastSharedAt, dates);
  return o;
}

bool operator==(const BookmarkExtras& a, const BookmarkExtras& b) {
  // Each part counts, because setExtras uses this comparison with an empty block to decide whether
  // to keep the data: a part left out here could be dropped unnoticed.
  return sameText(a.messageId, b.messageId) && sameText(a.userNote, b.userNote) &&
         a.resources == b.resources && a.recipe == b.recipe && a.itinerary == b.itinerary &&
         a.location == b.location && sameText(a.transcript, b.transcript) &&
         a.relatedBookmarks == b.relatedBookmarks && a.youtubeInfo == b.youtubeInfo &&
         a.eventInfo == b.eventInfo && a.entities == b.entities && sameText(a.shareId, b.shareId) &&
         sameText(a.shareUrl, b.shareUrl) && a.lastSharedAt == b.lastSharedAt;
}

bool operator==(const Bookmark& a, const Bookmark& b) {
  // Evaluation stops at the first difference, so saves with different ids are told apart before
  // any long text is read. A creation time that is not a number makes a save unequal even to
  // itself.
  return sameText(a.firestoreId, b.firestoreId) && sameText(a.docId, b.docId) &&
         sameRequiredText(a.userId, b.userId) && sameText(a.originalUrl, b.originalUrl) &&
         sameText(a.permalinkUrl, b.permalinkUrl) && sameRequiredText(a.type, b.type) &&
         a.createdAt == b.createdAt && sameText(a.title, b.title) && sameText(a.summary, b.summary) &&
         sameTexts(a.tags, b.tags) && sameText(a.caption, b.caption) && sameTexts(a.takeaways, b.takeaways) &&
         sameText(a.status, b.status) && a.activeProcessing == b.activeProcessing &&
         sameText(a.thumbnailUrl, b.thumbnailUrl) &&
         sameText(a.thumbnailMediaObjectId, b.thumbnailMediaObjectId) && sameText(a.category, b.category) &&
         sameText(a.platform, b.platform) && sameText(a.searchableText, b.searchableText) &&
         sameTexts(a.searchKeywords, b.searchKeywords) &&
         (a.extras_.sharesWith(b.extras_) || a.extras() == b.extras());
}

const BookmarkExtras& Bookmark::extras() const {
  // One constant block serves all saves without their own, so the accessors can return references
  // instead of copies.
  static const BookmarkExtras kNone;
  return extras_ ? *extras_ : kNone;
}

BookmarkExtras& Bookmark::editExtras() {
  // Creates the block even if the caller then sets nothing; hasExtras() is true from here on,
  // though equality still treats an empty block like none.
  if (!extras_) extras_.emplace();
  return *extras_;
}

void Bookmark::setExtras(BookmarkExtras extras) {
  // A save without any of them keeps no block.
  if (extras == BookmarkExtras{}) {
    // A text that is present but empty differs from an absent one, so it is enough to keep the
    // block.
    extras_.reset();
  } else {
    extras_ = std::move(extras);
  }
}

CachedSaveFields Bookmark::cacheFields() const {
  CachedSaveFields fields;
  // The full id, so a save without a stored id carries its composed one into the cache.
  fields.id = id();
  fields.createdAtEpochSeconds = createdAt;
  fields.title = title;
  fields.summary = summary;
  fields.tags = tags;
  fields.caption = caption;
  fields.note = userNote();
  fields.category = category;
  return fields;
}

QByteArray Bookmark::encodeJSON() const { return coding::dumpJSON(encode(DateForm::referenceSeconds)); }

Bookmark Bookmark::decodeJSON(const QByteArray& payload) {
  // Must use the date form that encodeJSON writes, or the times would shift. The payload holds
  // neither firestoreId nor docId, so until setStoredID is called id() rests on messageId or the
  // composed text.
  return decode(coding::parseJSON(payload), DateForm::referenceSeconds);
}

}  // namespace mivo
