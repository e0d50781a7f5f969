/*
 * Reads server JSON into picks, plans and notes under two policies. Lenient readers turn a missing
 * or mistyped member into none, so a pick or plan survives with defaults; strict readers throw
 * StrictFailure, which the public functions for outside items and plan content catch and turn into
 * nullopt. jsonObjectArray and jsonObject first find the records inside whatever wrapper the
 * answer has. Notes take a separate route: they are parsed with nlohmann::json, carry a coding
 * path for errors, and let decoding failures reach the caller.
 */
#include "Data/V2ProfileRecords.hpp"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "Data/EpochSeconds.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/V2Date.hpp"
#include "Data/V2JSONValue.hpp"

namespace mivo {

namespace {

// The checks below compare the stored type exactly and do not ask whether a conversion is
// possible. The number 5 is therefore not text, although QVariant could convert it to "5".
int typeOf(const QVariant& value) { return value.metaType().id(); }
// Covers both a missing key, for which QVariantMap::value returns an invalid variant, and an
// explicit JSON null.
bool isNull(const QVariant& value) { return !value.isValid() || typeOf(value) == QMetaType::Nullptr; }
bool isText(const QVariant& value) { return typeOf(value) == QMetaType::QString; }
bool isBool(const QVariant& value) { return typeOf(value) == QMetaType::Bool; }
bool isObject(const QVariant& value) { return typeOf(value) == QMetaType::QVariantMap; }
bool isArray(const QVariant& value) { return typeOf(value) == QMetaType::QVariantList; }

// Lenient members: a missing value or one of another type gives none.
std::optional<QString> text(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isText(value)) return std::nullopt;
  return value.toString();
}
std::optional<bool> boolean(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isBool(value)) return std::nullopt;
  return value.toBool();
}
std::optional<qint64> integer(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isNumberVariant(value)) return std::nullopt;
  const double number = value.toDouble();
  // Accepts whole numbers only: 3.0 gives 3, while 3.5 gives none. The bound of 9.0e18 lies below
  // the qint64 maximum of about 9.22e18, so the cast that follows is always defined.
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e18)
    return std::nullopt;
  return static_cast<qint64>(number);
}
std::optional<QStringList> texts(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isArray(value)) return std::nullopt;
  QStringList list;
  for (const QVariant& element : value.toList()) {
    // One element that is not text rejects the whole list, so a caller never gets a partial one.
    if (!isText(element)) return std::nullopt;
    list.push_back(element.toString());
  }
  return list;
}
std::optional<double> date(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (isNull(value)) return std::nullopt;
  return parseV2Date(value);
}

// Strict members: a missing required value, or any value of the wrong type, throws.
struct StrictFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
QString requiredText(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isText(value)) throw StrictFailure(key);
  return value.toString();
}
std::optional<QString> optionalText(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  // Missing and null both count as absent here; only a present value of another type is a failure.
  if (isNull(value)) return std::nullopt;
  if (!isText(value)) throw StrictFailure(key);
  return value.toString();
}
// A date as the v2 date rule reads it: a text that parses, nothing else.
std::optional<double> optionalDate(const QVariantMap& object, const char* key) {
  const auto value = optionalText(object, key);
  if (!value) return std::nullopt;
  const auto parsed = parseV2DateText(value->toStdString());
  // A date that is present but unreadable fails the whole record, whereas a missing one is merely
  // none.
  if (!parsed) throw StrictFailure("Invalid V2 date");
  return parsed;
}
QVariantList requiredArray(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isArray(value)) throw StrictFailure(key);
  return value.toList();
}
QVariantMap requiredObject(const QVariant& value) {
  if (!isObject(value)) throw StrictFailure("object");
  return value.toMap();
}

// The values are given by position, and title and description are both plain texts, so swapping
// them would still compile.
PlanItem planItem(const QVariant& value) {
  const QVariantMap object = requiredObject(value);
  return {optionalText(object, "itemId"), requiredText(object, "title"), requiredText(object, "description"),
          optionalText(object, "bookmarkId")};
}

PlanSection planSection(const QVariant& value) {
  const QVariantMap object = requiredObject(value);
  PlanSection section{
      optionalText(object, "sectionId"), requiredText(object, "title"), optionalText(object, "emoji"), {}};
  // A bad item throws out of this loop and through planContentFromJSON's loop, so one bad item
  // discards the content of the whole plan.
  for (const QVariant& item : requiredArray(object, "items")) section.items.push_back(planItem(item));
  return section;
}

}  // namespace

// All or nothing: a missing itemId, source or title, or a wrong type in any member read here,
// gives nullopt. Members that are not read here are ignored.
std::optional<PickExternalItem> pickExternalItemFromJSON(const QVariant& value) {
  try {
    const QVariantMap object = requiredObject(value);
    PickExternalItem item;
    item.itemId = requiredText(object, "itemId");
    item.source = requiredText(object, "source");
    item.externalId = optionalText(object, "externalId");
    item.title = requiredText(object, "title");
    item.subtitle = optionalText(object, "subtitle");
    item.thumbnailUrl = optionalText(object, "thumbnailUrl");
    item.url = optionalText(object, "url");
    item.addedAt = optionalDate(object, "addedAt");
    item.note = optionalText(object, "note");
    return item;
  } catch (const StrictFailure&) {
    return std::nullopt;
  }
}

std::optional<PlanContent> planContentFromJSON(const QVariant& value) {
  try {
    const QVariantMap object = requiredObject(value);
    PlanContent content;
    content.overview = optionalText(object, "overview");
    // Both sections and tips must be present as arrays, though either may be empty. A null or
    // missing tips list fails the content just as a bad section does.
    for (const QVariant& section : requiredArray(object, "sections"))
      content.sections.push_back(planSection(section));
    for (const QVariant& tip : requiredArray(object, "tips")) {
      if (!isText(tip)) return std::nullopt;
      content.tips.push_back(tip.toString());
    }
    return content;
  } catch (const StrictFailure&) {
    return std::nullopt;
  }
}

// Tries the value itself, then each key in order, then the same search inside "data". For example,
// {"data":{"items":[{"id":"a"}]}} with the keys picks and items has no match at the top, so the
// recursion into "data" returns the one-element list.
QVariantList jsonObjectArray(const QVariant& value, const QStringList& keys) {
  auto isObjectArray = [](const QVariant& candidate) {
    if (!isArray(candidate)) return false;
    const QVariantList list = candidate.toList();
    // An array with a single non-object element does not qualify and the search moves on. An empty
    // array does qualify, so an empty list under the first key ends the search without looking at
    // later keys.
    return std::all_of(list.begin(), list.end(), [](const QVariant& element) { return isObject(element); });
  };
  if (isObjectArray(value)) return value.toList();
  if (!isObject(value)) return {};
  const QVariantMap object = value.toMap();
  for (const QString& key : keys) {
    const auto it = object.find(key);
    if (it != object.end() && isObjectArray(*it)) return it->toList();
  }
  if (const auto data = object.find(QStringLiteral("data")); data != object.end()) {
    QVariantList nested = jsonObjectArray(*data, keys);
    if (!nested.isEmpty()) return nested;
  }
  return {};
}

// Looks for an object under the keys in order, then inside "data", and otherwise returns the
// object itself. With the key pick, {"data":{"pick":{"id":"a"}}} gives {"id":"a"}, and a bare
// {"id":"a"} gives itself. Callers therefore have to check the members, since a result does not
// prove that a key matched.
QVariantMap jsonObject(const QVariant& value, const QStringList& keys) {
  if (!isObject(value)) return {};
  QVariantMap object = value.toMap();
  for (const QString& key : keys) {
    const auto it = object.constFind(key);
    if (it != object.constEnd() && isObject(*it)) return it->toMap();
  }
  const auto data = object.constFind(QStringLiteral("data"));
  if (object.isEmpty() || data == object.constEnd()) return object;
  QVariantMap nested = jsonObject(*data, keys);
  // An empty or non-object "data" does not hide the members beside it; the outer object is
  // returned.
  return nested.isEmpty() ? object : nested;
}

std::optional<VornPick> pickFromJSON(const QVariantMap& object, const QString& signedInUserID) {
  const auto id = text(object, "id");
  const auto title = text(object, "title");
  // Id and title are the only members a pick cannot do without. Both just have to be text, so an
  // empty string passes.
  if (!id || !title) return std::nullopt;
  VornPick pick;
  pick.firestoreId = id;
  pick.title = *title;
  // An owner named in the answer wins; the signed-in user fills in only when userId is missing or
  // not text.
  pick.userId = text(object, "userId").value_or(signedInUserID);
  pick.description = text(object, "description");
  pick.emoji = text(object, "emoji").value_or(QStringLiteral("\u2B50\uFE0F"));
  pick.category = text(object, "category");
  pick.isPublic = boolean(object, "isPublic").value_or(false);
  pick.isSealed = boolean(object, "isSealed").value_or(false);
  pick.bookmarkIds = texts(object, "bookmarkIds").value_or(QStringList());
  // One unreadable outside item is dropped alone; the pick keeps the others.
  const QVariant items = object.value(QStringLiteral("externalItems"));
  if (isArray(items)) {
    for (const QVariant& element : items.toList()) {
      if (auto item = pickExternalItemFromJSON(element)) pick.externalItems.push_back(std::move(*item));
    }
  }
  // Taken from the answer alone and not counted from bookmarkIds or externalItems, so it can be 0
  // while those hold entries. viewCount below stays none when absent, which keeps unknown apart
  // from zero.
  pick.itemCount = integer(object, "itemCount").value_or(0);
  pick.thumbnailUrl = text(object, "thumbnailUrl");
  pick.createdAt = date(object, "createdAt");
  pick.updatedAt = date(object, "updatedAt");
  pick.shareId = text(object, "shareId");
  pick.shareUrl = text(object, "shareUrl");
  pick.viewCount = integer(object, "viewCount");
  return pick;
}

std::optional<Plan> planFromJSON(const QVariantMap& object) {
  const auto id = text(object, "id");
  const auto type = text(object, "type");
  const auto title = text(object, "title");
  if (!id || !type || !title) return std::nullopt;
  Plan plan;
  plan.firestoreId = id;
  plan.type = *type;
  plan.title = *title;
  plan.description = text(object, "description").value_or(QString());
  plan.sourceBookmarkIds = texts(object, "sourceBookmarkIds").value_or(QStringList());
  // Content that fails its strict reading becomes empty content, so the plan still appears with
  // its title and other members.
  plan.content = planContentFromJSON(object.value(QStringLiteral("content"))).value_or(PlanContent{});
  plan.thumbnailUrl = text(object, "thumbnailUrl");
  plan.createdAt = date(object, "createdAt");
  plan.shareId = text(object, "shareId");
  plan.shareUrl = text(object, "shareUrl");
  return plan;
}

namespace {

// Finds the list under "items", then "notes", then "data" as a bare list or as an object holding
// "items". An answer with none of these three keys counts as an empty list. The same now is handed
// to every note, so all rows of one answer are decoded against one time.
std::vector<Note> noteRows(const coding::ObjectReader& answer, double now) {
  const auto readNote = [now](const nlohmann::json& value, const coding::CodingPath& path) {
    return Note::decodeV2(value, path, now);
  };
  for (const char* key : {"items", "notes"}) {
    // The first key found decides the outcome: with "items" present, "notes" and "data" are not
    // consulted.
    if (answer.member(key)) return answer.requiredRecords(key, readNote);
  }
  const auto data = answer.json().find("data");
  if (data == answer.json().end()) return {};
  // "data" is tried as a list first, and a decoding error is the signal to try the other form.
  // Only JSONDecodingError is caught, so other exceptions leave the function.
  try {
    return coding::readList(*data, answer.pathTo("data"), readNote);
  } catch (const coding::JSONDecodingError&) {
    // An object that holds the list under "items".
  }
  const coding::ObjectReader inner(*data, answer.pathTo("data"));
  const auto items = data->find("items");
  if (items == data->end()) coding::keyNotFound(inner.path(), "items");
  return coding::readList(*items, inner.pathTo("items"), readNote);
}

// Where a note answer holds its note: the object under "note", else the one found the same way
// inside "data" (when that finds a non-empty object), else the value itself.
std::pair<const nlohmann::json*, coding::CodingPath> noteObject(const nlohmann::json& value,
                                                                coding::CodingPath path) {
  // The returned pointer refers into the caller's JSON, which must outlive it. The path grows
  // along with the search, so a later decoding error can name where the note was found.
  if (!value.is_object()) return {&value, std::move(path)};
  const auto note = value.find("note");
  if (note != value.end() && note->is_object())
    return {&*note, coding::appended(path, coding::CodingKey::key("note"))};
  const auto data = value.find("data");
  if (value.empty() || data == value.end()) return {&value, std::move(path)};
  auto nested = noteObject(*data, coding::appended(path, coding::CodingKey::key("data")));
  // Checked so that an empty or non-object "data" falls back to the value around it, the same rule
  // jsonObject applies to variants.
  const bool nestedEmpty = !nested.first->is_object() || nested.first->empty();
  return nestedEmpty ? std::pair{&value, std::move(path)} : std::move(nested);
}

}  // namespace

V2NoteListResponseDTO V2NoteListResponseDTO::decodeV2(const QByteArray& body) {
  return decodeV2(body, epochSecondsNow());
}

V2NoteListResponseDTO V2NoteListResponseDTO::decodeV2(const QByteArray& body, double now) {
  const nlohmann::json root = coding::parseJSON(body);
  V2NoteListResponseDTO answer{noteRows(coding::ObjectReader(root, {}), now), std::nullopt};
  const auto paging = root.find("paging");
  if (paging != root.end() && paging->is_object()) {
    const auto cursor = paging->find("nextCursor");
    // Only a non-empty text counts as a cursor. A null, a number or an empty string leaves
    // nextCursor unset, as does a missing "paging".
    if (cursor != paging->end() && cursor->is_string() && !cursor->get_ref<const std::string&>().empty())
      answer.nextCursor = QString::fromStdString(cursor->get<std::string>());
  }
  return answer;
}

V2NoteResponseDTO V2NoteResponseDTO::decodeV2(const QByteArray& body) {
  return decodeV2(body, epochSecondsNow());
}

V2NoteResponseDTO V2NoteResponseDTO::decodeV2(const QByteArray& body, double now) {
  // root must stay alive until Note::decodeV2 has run, because object points into it.
  const nlohmann::json root = coding::parseJSON(body);
  // A top-level "data" is taken before a "note" beside it. For {"data":{"note":{"id":"a"}}} the
  // search starts at the path data and ends with the inner object at data, note. Without "data" it
  // starts at the root with an empty path, and a bare note is then used as it is.
  const auto data = root.is_object() ? root.find("data") : root.end();
  const auto [object, path] =
      data != root.end() ? noteObject(*data, {coding::CodingKey::key("data")}) : noteObject(root, {});
  return {Note::decodeV2(*object, path, now)};
}

}  // namespace mivo
