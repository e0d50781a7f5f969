#include "Data/V2ProfileRecords.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Data/JSONCoding.hpp"
#include "Data/V2Date.hpp"
#include "Data/V2JSONValue.hpp"

namespace mivo {

namespace {

int typeOf(const QVariant& value) { return value.metaType().id(); }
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
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e18)
    return std::nullopt;
  return static_cast<qint64>(number);
}
std::optional<QStringList> texts(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isArray(value)) return std::nullopt;
  QStringList list;
  for (const QVariant& element : value.toList()) {
    if (!isText(element)) return std::nullopt;
    list.push_back(element.toString());
  }
  return list;
}
std::optional<QMap<QString, QString>> textMap(const QVariantMap& object, const char* key) {
  const QVariant value = object.value(QString::fromLatin1(key));
  if (!isObject(value)) return std::nullopt;
  QMap<QString, QString> map;
  const QVariantMap members = value.toMap();
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (!isText(it.value())) return std::nullopt;
    map.insert(it.key(), it.value().toString());
  }
  return map;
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
  if (isNull(value)) return std::nullopt;
  if (!isText(value)) throw StrictFailure(key);
  return value.toString();
}
// A date as the v2 date rule reads it: a text that parses, nothing else.
std::optional<double> optionalDate(const QVariantMap& object, const char* key) {
  const auto value = optionalText(object, key);
  if (!value) return std::nullopt;
  const auto parsed = parseV2DateText(value->toStdString());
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

PlanItem planItem(const QVariant& value) {
  const QVariantMap object = requiredObject(value);
  return {optionalText(object, "itemId"), requiredText(object, "title"), requiredText(object, "description"),
          optionalText(object, "bookmarkId")};
}

PlanSection planSection(const QVariant& value) {
  const QVariantMap object = requiredObject(value);
  PlanSection section{
      optionalText(object, "sectionId"), requiredText(object, "title"), optionalText(object, "emoji"), {}};
  for (const QVariant& item : requiredArray(object, "items")) section.items.push_back(planItem(item));
  return section;
}

}  // namespace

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

QString rawValue(V2NoteLinkKind kind) {
  switch (kind) {
    case V2NoteLinkKind::note:
      return QStringLiteral("note");
    case V2NoteLinkKind::bookmark:
      return QStringLiteral("bookmark");
    case V2NoteLinkKind::entity:
      return QStringLiteral("entity");
    case V2NoteLinkKind::tag:
      return QStringLiteral("tag");
  }
  return {};
}

std::optional<V2NoteLinkKind> noteLinkKindFromRawValue(const QString& raw) {
  for (auto kind :
       {V2NoteLinkKind::note, V2NoteLinkKind::bookmark, V2NoteLinkKind::entity, V2NoteLinkKind::tag}) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

QVariantList jsonObjectArray(const QVariant& value, const QStringList& keys) {
  auto isObjectArray = [](const QVariant& candidate) {
    if (!isArray(candidate)) return false;
    const QVariantList list = candidate.toList();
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
  return nested.isEmpty() ? object : nested;
}

std::optional<VornPick> pickFromJSON(const QVariantMap& object, const QString& signedInUserID) {
  const auto id = text(object, "id");
  const auto title = text(object, "title");
  if (!id || !title) return std::nullopt;
  VornPick pick;
  pick.firestoreId = id;
  pick.title = *title;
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
  plan.content = planContentFromJSON(object.value(QStringLiteral("content"))).value_or(PlanContent{});
  plan.thumbnailUrl = text(object, "thumbnailUrl");
  plan.createdAt = date(object, "createdAt");
  plan.shareId = text(object, "shareId");
  plan.shareUrl = text(object, "shareUrl");
  return plan;
}

V2ProfileNote noteFromDTO(const V2NoteDTO& dto, const QString& accountID, double now) {
  V2ProfileNote note;
  note.firestoreId = note.docId = dto.id;
  note.userId = accountID;
  note.createdAt = parseV2DateText(dto.createdAt.toStdString()).value_or(now);
  note.updatedAt = parseV2DateText(dto.updatedAt.toStdString()).value_or(now);
  note.title = dto.title;
  note.body = dto.body;
  note.tags = dto.tags;
  note.properties = dto.properties;
  note.icon = dto.icon;
  note.pinned = dto.pinned;
  if (dto.archivedAt) note.archivedAt = parseV2DateText(dto.archivedAt->toStdString());
  for (const auto& link : dto.outgoingLinks) {
    if (const auto kind = noteLinkKindFromRawValue(link.kind))
      note.outgoingLinks.push_back({*kind, link.targetId, link.rawText, link.displayTitle});
  }
  return note;
}

std::optional<V2ProfileNote> noteFromJSON(const QVariantMap& object, const QString& accountID, double now) {
  const auto id = text(object, "id");
  if (!id) return std::nullopt;
  V2ProfileNote note;
  note.firestoreId = note.docId = id;
  note.userId = accountID;
  note.createdAt = date(object, "createdAt").value_or(now);
  note.updatedAt = date(object, "updatedAt").value_or(now);
  note.title = text(object, "title").value_or(QString());
  note.body = text(object, "body").value_or(QString());
  note.tags = texts(object, "tags").value_or(QStringList());
  note.properties = textMap(object, "properties").value_or(QMap<QString, QString>());
  note.icon = text(object, "icon");
  note.pinned = boolean(object, "pinned").value_or(false);
  note.archivedAt = date(object, "archivedAt");
  const QVariant links = object.value(QStringLiteral("outgoingLinks"));
  if (isArray(links)) {
    for (const QVariant& element : links.toList()) {
      if (!isObject(element)) continue;
      if (auto link = linkRefFromJSON(element.toMap())) note.outgoingLinks.push_back(std::move(*link));
    }
  }
  return note;
}

std::optional<V2NoteLinkRef> linkRefFromJSON(const QVariantMap& object) {
  const auto kindText = text(object, "kind");
  const auto kind = kindText ? noteLinkKindFromRawValue(*kindText) : std::nullopt;
  const auto targetId = text(object, "targetId");
  if (!kind || !targetId) return std::nullopt;
  return V2NoteLinkRef{*kind, *targetId, text(object, "rawText").value_or(QString()),
                       text(object, "displayTitle").value_or(QString())};
}

namespace {

V2NoteDTO readNote(const nlohmann::json& value, const coding::CodingPath& path) {
  const coding::ObjectReader reader(value, path);
  V2NoteDTO note;
  note.id = reader.requiredText("id");
  note.title = reader.requiredText("title");
  note.body = reader.requiredText("body");
  note.tags = reader.requiredTexts("tags");
  const coding::ObjectReader properties(reader.required("properties"), reader.pathTo("properties"));
  for (auto it = properties.json().begin(); it != properties.json().end(); ++it) {
    const char* key = it.key().c_str();
    note.properties.insert(QString::fromUtf8(key), coding::readText(it.value(), properties.pathTo(key)));
  }
  note.outgoingLinks =
      reader.requiredRecords("outgoingLinks", [](const nlohmann::json& link, const coding::CodingPath& at) {
        const coding::ObjectReader row(link, at);
        return V2NoteDTO::Link{row.requiredText("kind"), row.requiredText("targetId"),
                               row.requiredText("rawText"), row.requiredText("displayTitle")};
      });
  note.icon = reader.text("icon");
  note.pinned = reader.requiredFlag("pinned");
  note.archivedAt = reader.text("archivedAt");
  note.createdAt = reader.requiredText("createdAt");
  note.updatedAt = reader.requiredText("updatedAt");
  return note;
}

}  // namespace

namespace {

std::vector<V2NoteDTO> noteRows(const coding::ObjectReader& answer) {
  for (const char* key : {"items", "notes"}) {
    if (answer.member(key)) return answer.requiredRecords(key, readNote);
  }
  const auto data = answer.json().find("data");
  if (data == answer.json().end()) return {};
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

}  // namespace

V2NoteListResponseDTO V2NoteListResponseDTO::decodeV2(const QByteArray& body) {
  const nlohmann::json root = coding::parseJSON(body);
  V2NoteListResponseDTO answer{noteRows(coding::ObjectReader(root, {})), std::nullopt};
  const auto paging = root.find("paging");
  if (paging != root.end() && paging->is_object()) {
    const auto cursor = paging->find("nextCursor");
    if (cursor != paging->end() && cursor->is_string() && !cursor->get_ref<const std::string&>().empty())
      answer.nextCursor = QString::fromStdString(cursor->get<std::string>());
  }
  return answer;
}

}  // namespace mivo
