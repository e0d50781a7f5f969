/*
 * Converts the creator records to JSON objects and back. Each encode writes the keys its decode
 * reads, and records that contain others delegate to the encode and decode of those. Decoding goes
 * through small checked readers that throw CreatorRecordError at the first required field that is
 * missing, null or of the wrong type, so a caller gets a whole record or an exception.
 * Enumerations travel as the strings in the tables below, which serve both directions, and dates
 * as text made and parsed by the V2Date functions.
 */
#include "Reflect/CreatorRecords.hpp"

#include "Data/V2Date.hpp"

namespace mivo {
namespace {

using json = nlohmann::json;

// One row pairs an enumerator with its stored spelling. Changing a spelling makes records already
// written with the old one fail to decode.
template <class E>
struct RawTable {
  E value;
  const char* raw;
};

constexpr RawTable<ContentFormat> kFormats[] = {{ContentFormat::tweetThread, "tweet_thread"},
                                                {ContentFormat::instagramCarousel, "instagram_carousel"},
                                                {ContentFormat::youtubeShort, "youtube_short"},
                                                {ContentFormat::longForm, "long_form"},
                                                {ContentFormat::newsletter, "newsletter"}};
constexpr RawTable<ContentEffort> kEfforts[] = {
    {ContentEffort::short_, "short"}, {ContentEffort::medium, "medium"}, {ContentEffort::long_, "long"}};
constexpr RawTable<EngagementLevel> kLevels[] = {
    {EngagementLevel::high, "high"}, {EngagementLevel::medium, "medium"}, {EngagementLevel::low, "low"}};
constexpr RawTable<DraftStatus> kStatuses[] = {{DraftStatus::draft, "draft"},
                                               {DraftStatus::scheduled, "scheduled"},
                                               {DraftStatus::published, "published"}};

// The array reference lets the compiler deduce N, so a row added to a table is found without
// touching a count. A value without a row gives a null string, which encode would write as empty
// text and decode would then refuse.
template <class E, size_t N>
QString raw(const RawTable<E> (&table)[N], E value) {
  for (const auto& row : table)
    if (row.value == value) return QString::fromLatin1(row.raw);
  return {};
}

// The match is exact and case-sensitive: "draft" is found, "Draft" gives nullopt.
template <class E, size_t N>
std::optional<E> fromRaw(const RawTable<E> (&table)[N], const QString& text) {
  for (const auto& row : table)
    if (text == QLatin1String(row.raw)) return row.value;
  return std::nullopt;
}

// Being noreturn, it lets the readers below use a value right after their check without an else
// branch.
[[noreturn]] void fail(const char* key) {
  throw CreatorRecordError(std::string("The record's \"") + key + "\" is missing or of the wrong type.");
}

// Null counts as missing. The returned reference points into object, so it is valid only while
// that object lives unchanged.
const json& member(const json& object, const char* key) {
  if (!object.is_object()) throw CreatorRecordError("A creator record must be a JSON object.");
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) fail(key);
  return *it;
}

// Gives nullptr for an absent key and for null alike. It does not check that object is an object:
// find on any other JSON type finds nothing, and the required fields read through member then
// raise the error.
const json* optionalMember(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString text(const json& object, const char* key) {
  const json& v = member(object, key);
  if (!v.is_string()) fail(key);
  return QString::fromStdString(v.get<std::string>());
}

qint64 integer(const json& object, const char* key) {
  const json& v = member(object, key);
  // Tests the JSON type, not the value: 3 passes, while 3.0 is stored as a floating-point number
  // and fails.
  if (!v.is_number_integer()) fail(key);
  return v.get<qint64>();
}

QStringList texts(const json& object, const char* key) {
  const json& v = member(object, key);
  if (!v.is_array()) fail(key);
  QStringList out;
  for (const json& e : v) {
    // One element that is not a string rejects the whole list; nothing is skipped, so positions
    // and length stay as stored. An empty array is valid and gives an empty list.
    if (!e.is_string()) fail(key);
    out << QString::fromStdString(e.get<std::string>());
  }
  return out;
}

template <class E, size_t N>
E enumeration(const json& object, const char* key, const RawTable<E> (&table)[N]) {
  const std::optional<E> value = fromRaw(table, text(object, key));
  // An unknown spelling is reported with the same message as a missing key.
  if (!value) fail(key);
  return *value;
}

std::string utf8(const QString& s) { return s.toStdString(); }

json array(const QStringList& list) {
  // Starts as an explicit array so that an empty list becomes [] and not null, which texts would
  // refuse on the way back.
  json out = json::array();
  for (const QString& s : list) out.push_back(utf8(s));
  return out;
}

// The formatter takes seconds since the epoch, so 1500 ms is passed as 1.5.
std::string dateText(const QDateTime& date) {
  return utf8(formatV2Date(static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0));
}

QDateTime date(const json& v, const char* key) {
  if (!v.is_string()) fail(key);
  const std::optional<double> seconds = parseV2DateText(v.get<std::string>());
  if (!seconds) fail(key);
  // The cast cuts toward zero, so half a millisecond is added away from zero first to round to the
  // nearest. A product of 1233.9999 becomes 1234.4999 and then 1234, where a bare cast would give
  // 1233; -1500 becomes -1500.5 and then -1500.
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*seconds * 1000.0 + (*seconds >= 0 ? 0.5 : -0.5)),
                                        Qt::UTC);
}

}  // namespace

QString rawValue(ContentFormat value) { return raw(kFormats, value); }

// Text for people, separate from the stored spelling of rawValue. Newsletter leaves the switch for
// the final return, which also gives every path a result. Without a default label, compilers can
// warn about an enumerator that has no case.
QString displayName(ContentFormat value) {
  switch (value) {
    case ContentFormat::tweetThread:
      return QStringLiteral("Tweet thread");
    case ContentFormat::instagramCarousel:
      return QStringLiteral("Instagram carousel");
    case ContentFormat::youtubeShort:
      return QStringLiteral("YouTube Short");
    case ContentFormat::longForm:
      return QStringLiteral("Long-form article");
    case ContentFormat::newsletter:
      break;
  }
  return QStringLiteral("Newsletter");
}
QString rawValue(ContentEffort value) { return raw(kEfforts, value); }
QString rawValue(EngagementLevel value) { return raw(kLevels, value); }
QString rawValue(DraftStatus value) { return raw(kStatuses, value); }
std::optional<ContentFormat> contentFormatFromRaw(const QString& r) { return fromRaw(kFormats, r); }
std::optional<ContentEffort> contentEffortFromRaw(const QString& r) { return fromRaw(kEfforts, r); }
std::optional<EngagementLevel> engagementLevelFromRaw(const QString& r) { return fromRaw(kLevels, r); }
std::optional<DraftStatus> draftStatusFromRaw(const QString& r) { return fromRaw(kStatuses, r); }

// Built once on first use, and the reference stays valid for the rest of the program. This list is
// separate from kFormats, so a new format has to be added to both, and to displayName.
const std::vector<ContentFormat>& allContentFormats() {
  static const std::vector<ContentFormat> all{ContentFormat::tweetThread, ContentFormat::instagramCarousel,
                                              ContentFormat::youtubeShort, ContentFormat::longForm,
                                              ContentFormat::newsletter};
  return all;
}

json ResearchBrief::encode() const {
  // An explicit object, so that no mentions gives {} and not null; decode requires an object here.
  json mentions = json::object();
  for (auto it = entityMentions.cbegin(); it != entityMentions.cend(); ++it)
    mentions[utf8(it.key())] = it.value();
  return {{"topic", utf8(topic)},        {"narrative", utf8(narrative)},
          {"keyFacts", array(keyFacts)}, {"contentAngles", array(contentAngles)},
          {"gaps", array(gaps)},         {"sourcedBookmarkIds", array(sourcedBookmarkIds)},
          {"entityMentions", mentions}};
}

ResearchBrief ResearchBrief::decode(const json& j) {
  // Braced initialisers run from left to right, so with several bad fields the first in this order
  // is the one reported. The values are matched to members by position, and the empty last one is
  // filled in below.
  ResearchBrief b{text(j, "topic"),
                  text(j, "narrative"),
                  texts(j, "keyFacts"),
                  texts(j, "contentAngles"),
                  texts(j, "gaps"),
                  texts(j, "sourcedBookmarkIds"),
                  {}};
  const json& mentions = member(j, "entityMentions");
  if (!mentions.is_object()) fail("entityMentions");
  for (auto it = mentions.begin(); it != mentions.end(); ++it) {
    // A count must be an integer; the error names entityMentions as a whole, not the entity whose
    // count was wrong.
    if (!it->is_number_integer()) fail("entityMentions");
    b.entityMentions.insert(QString::fromStdString(it.key()), it->get<qint64>());
  }
  return b;
}

json ContentIdea::encode() const {
  return {{"id", utf8(id)},
          {"format", utf8(rawValue(format))},
          {"headline", utf8(headline)},
          {"hook", utf8(hook)},
          {"angle", utf8(angle)},
          {"effort", utf8(rawValue(effort))},
          {"sourcedCategories", array(sourcedCategories)},
          {"bookmarkIds", array(bookmarkIds)}};
}

ContentIdea ContentIdea::decode(const json& j) {
  // Matched by position: swapping two text fields would still compile and silently exchange their
  // contents.
  return {text(j, "id"),
          enumeration(j, "format", kFormats),
          text(j, "headline"),
          text(j, "hook"),
          text(j, "angle"),
          enumeration(j, "effort", kEfforts),
          texts(j, "sourcedCategories"),
          texts(j, "bookmarkIds")};
}

json BlueprintSection::encode() const {
  json out{{"id", utf8(id)}, {"title", utf8(title)}, {"bullets", array(bullets)}};
  // The key is left out when there is no reference, instead of being written as null.
  if (bookmarkReference) out["bookmarkReference"] = utf8(*bookmarkReference);
  return out;
}

BlueprintSection BlueprintSection::decode(const json& j) {
  BlueprintSection s{text(j, "id"), text(j, "title"), texts(j, "bullets"), std::nullopt};
  // Absent and null both leave the reference empty, but a present value of another type is an
  // error and not treated as none.
  if (const json* r = optionalMember(j, "bookmarkReference")) {
    if (!r->is_string()) fail("bookmarkReference");
    s.bookmarkReference = QString::fromStdString(r->get<std::string>());
  }
  return s;
}

json BlueprintHashtags::encode() const {
  return {{"niche", array(niche)}, {"mid", array(mid)}, {"broad", array(broad)}};
}

BlueprintHashtags BlueprintHashtags::decode(const json& j) {
  return {texts(j, "niche"), texts(j, "mid"), texts(j, "broad")};
}

json EngagementPrediction::encode() const {
  return {{"level", utf8(rawValue(level))}, {"rationale", utf8(rationale)}};
}

EngagementPrediction EngagementPrediction::decode(const json& j) {
  return {enumeration(j, "level", kLevels), text(j, "rationale")};
}

json ContentBlueprint::encode() const {
  json list = json::array();
  // The order of the array is the order of the sections, and decode appends them in that same
  // order.
  for (const BlueprintSection& s : sections) list.push_back(s.encode());
  json out{{"blueprintId", utf8(blueprintId)},
           {"headline", utf8(headline)},
           {"format", utf8(rawValue(format))},
           {"openingHook", utf8(openingHook)},
           {"sections", list},
           {"cta", utf8(cta)},
           {"hashtags", hashtags.encode()},
           {"engagementPrediction", engagementPrediction.encode()},
           {"estimatedWordCount", estimatedWordCount},
           {"platform", utf8(platform)},
           {"status", utf8(rawValue(status))}};
  // These three keys appear only when set, matching the optional reads in decode.
  if (firestoreId) out["firestoreId"] = utf8(*firestoreId);
  if (scheduledDate) out["scheduledDate"] = dateText(*scheduledDate);
  if (createdAt) out["createdAt"] = dateText(*createdAt);
  return out;
}

// Compact UTF-8 on one line. The JSON type keeps its keys sorted, so equal blueprints give equal
// bytes whatever order encode lists them in.
QByteArray ContentBlueprint::encodeJSON() const { return QByteArray::fromStdString(encode().dump()); }

// Fills a local record field by field; if any reader throws, the partly filled record is
// discarded.
ContentBlueprint ContentBlueprint::decode(const json& j) {
  ContentBlueprint b;
  if (const json* f = optionalMember(j, "firestoreId")) {
    if (!f->is_string()) fail("firestoreId");
    b.firestoreId = QString::fromStdString(f->get<std::string>());
  }
  b.blueprintId = text(j, "blueprintId");
  b.headline = text(j, "headline");
  b.format = enumeration(j, "format", kFormats);
  b.openingHook = text(j, "openingHook");
  const json& sections = member(j, "sections");
  if (!sections.is_array()) fail("sections");
  // An empty array is accepted and gives no sections; one bad section fails the whole blueprint.
  for (const json& s : sections) b.sections.push_back(BlueprintSection::decode(s));
  b.cta = text(j, "cta");
  b.hashtags = BlueprintHashtags::decode(member(j, "hashtags"));
  b.engagementPrediction = EngagementPrediction::decode(member(j, "engagementPrediction"));
  b.estimatedWordCount = integer(j, "estimatedWordCount");
  b.platform = text(j, "platform");
  if (const json* d = optionalMember(j, "scheduledDate")) b.scheduledDate = date(*d, "scheduledDate");
  b.status = enumeration(j, "status", kStatuses);
  if (const json* d = optionalMember(j, "createdAt")) b.createdAt = date(*d, "createdAt");
  return b;
}

json CalendarItem::encode() const {
  return {{"draftId", utf8(draftId)},
          {"title", utf8(title)},
          {"format", utf8(rawValue(format))},
          {"platform", utf8(platform)},
          {"scheduledDate", dateText(scheduledDate)},
          {"status", utf8(rawValue(status))}};
}

CalendarItem CalendarItem::decode(const json& j) {
  return {text(j, "draftId"),
          text(j, "title"),
          enumeration(j, "format", kFormats),
          text(j, "platform"),
          date(member(j, "scheduledDate"), "scheduledDate"),
          enumeration(j, "status", kStatuses)};
}

json PostingSlotSuggestion::encode() const {
  return {{"id", utf8(id)}, {"dayOfWeek", dayOfWeek}, {"platform", utf8(platform)}, {"reason", utf8(reason)}};
}

PostingSlotSuggestion PostingSlotSuggestion::decode(const json& j) {
  return {text(j, "id"), integer(j, "dayOfWeek"), text(j, "platform"), text(j, "reason")};
}

QString CreatorStage::name() const {
  // Indexed by the position of the alternative that value holds, so index 2 gives "browsing". The
  // names must stay in the order of the alternatives, with one for each; a new stage in the middle
  // shifts all later ones.
  static const char* const kNames[] = {"idle",         "researching", "browsing", "ideating",
                                       "blueprinting", "reviewing",   "calendar"};
  return QString::fromLatin1(kNames[value.index()]);
}

}  // namespace mivo
