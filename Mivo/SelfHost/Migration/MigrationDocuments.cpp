/*
 * Reads and rewrites the loosely shaped JSON of a migration, trying alternative member names in a
 * fixed order. An unexpected shape gives an empty or absent result instead of an exception. The
 * media functions share one table of top-level member names and accept "mediaItems" only when it
 * holds nothing but objects. The list readers keep the order of the input, and the id made at the
 * end depends only on its two arguments.
 */
#include "SelfHost/Migration/MigrationDocuments.hpp"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace mivo {

namespace {

// An empty array passes, so an empty page counts as a real answer and stops the search for another
// list. One element of another type refuses the whole array.
bool allObjects(const QJsonValue& value) {
  if (!value.isArray()) return false;
  const QJsonArray array = value.toArray();
  for (const auto& element : array)
    if (!element.isObject()) return false;
  return true;
}

// Listing and rewriting both loop over this table, so a name added here takes effect in both. Its
// order is the order in which mediaIDs() reports.
const char* const kMediaMembers[] = {"primaryMediaId", "thumbnailMediaId", "mediaObjectId",
                                     "media_object_id"};

// An element's media id: its "mediaObjectId" string, else its "id" string.
std::optional<QString> elementMediaID(const QJsonObject& element) {
  const auto mediaObjectId = element.value(QStringLiteral("mediaObjectId"));
  if (mediaObjectId.isString()) return mediaObjectId.toString();
  const auto id = element.value(QStringLiteral("id"));
  if (id.isString()) return id.toString();
  return std::nullopt;
}

// More lenient than allObjects(): stray elements are dropped and the rest kept, so [{}, 3] gives
// one object. A nested array wins even when it is empty.
QJsonArray nestedList(const QJsonObject& reply, const QString& inner) {
  const auto data = reply.value(QStringLiteral("data"));
  if (data.isObject()) {
    const auto nested = data.toObject().value(inner);
    if (nested.isArray()) {
      QJsonArray out;
      for (const auto& e : nested.toArray())
        if (e.isObject()) out.append(e);
      return out;
    }
  }
  if (data.isArray()) {
    QJsonArray out;
    for (const auto& e : data.toArray())
      if (e.isObject()) out.append(e);
    return out;
  }
  return {};
}

}  // namespace

// Missing and mistyped members both give a null string, which isEmpty() cannot tell from a stored
// empty one.
QString stringMember(const QJsonObject& object, const char* name) {
  const auto value = object.value(QLatin1String(name));
  return value.isString() ? value.toString() : QString();
}

// Any key other than "items" is read as "data". When "data" is an object it fails the array test
// and is then searched for its own "items".
QJsonArray pageItems(const QJsonObject& reply, const QString& itemsKey) {
  const QString member =
      itemsKey == QLatin1String("items") ? QStringLiteral("items") : QStringLiteral("data");
  const auto direct = reply.value(member);
  if (allObjects(direct)) return direct.toArray();
  const auto data = reply.value(QStringLiteral("data"));
  if (data.isObject()) {
    const auto inner = data.toObject().value(QStringLiteral("items"));
    if (allObjects(inner)) return inner.toArray();
  }
  return {};
}

std::optional<QString> nextCursor(const QJsonObject& reply) {
  const auto paging = reply.value(QStringLiteral("paging"));
  if (!paging.isObject()) return std::nullopt;
  const auto cursor = paging.toObject().value(QStringLiteral("nextCursor"));
  if (!cursor.isString() || cursor.toString().isEmpty()) return std::nullopt;
  return cursor.toString();
}

QStringList mediaIDs(const QJsonObject& document) {
  QStringList ids;
  for (const char* name : kMediaMembers) {
    const QString value = stringMember(document, name);
    if (!value.isEmpty()) ids << value;
  }
  const auto items = document.value(QStringLiteral("mediaItems"));
  if (allObjects(items))
    for (const auto& element : items.toArray())
      if (auto id = elementMediaID(element.toObject())) ids << *id;
  return ids;
}

// The first element with this id decides: if it has no type, the result is none, and the
// document's own type is not consulted. That fallback serves only ids no element carries.
std::optional<QString> mediaMimeType(const QString& id, const QJsonObject& document) {
  const auto items = document.value(QStringLiteral("mediaItems"));
  if (allObjects(items)) {
    for (const auto& element : items.toArray()) {
      const QJsonObject object = element.toObject();
      // An element without an id yields an empty optional, which never equals a string, not even
      // an empty one.
      if (elementMediaID(object) == id) {
        const auto mime = object.value(QStringLiteral("mimeType"));
        return mime.isString() ? std::optional<QString>(mime.toString()) : std::nullopt;
      }
    }
  }
  const auto mime = document.value(QStringLiteral("mimeType"));
  return mime.isString() ? std::optional<QString>(mime.toString()) : std::nullopt;
}

void rewriteMediaReferences(QJsonObject& document, const std::map<QString, QString>& map) {
  for (const char* name : kMediaMembers) {
    const auto value = document.value(QLatin1String(name));
    // Members that are absent or not strings are passed over, so the insert below replaces values
    // but never adds a member.
    if (!value.isString()) continue;
    if (const auto it = map.find(value.toString()); it != map.end())
      document.insert(QLatin1String(name), it->second);
  }
  const auto items = document.value(QStringLiteral("mediaItems"));
  if (!allObjects(items)) return;
  // The elements are read as copies, so the list is rebuilt and stored back whole. A replacement
  // is not looked up again: with a to b and b to c in the map, a becomes b.
  QJsonArray rewritten;
  for (const auto& element : items.toArray()) {
    QJsonObject object = element.toObject();
    const auto id = object.value(QStringLiteral("mediaObjectId"));
    if (id.isString())
      if (const auto it = map.find(id.toString()); it != map.end())
        object.insert(QStringLiteral("mediaObjectId"), it->second);
    rewritten.append(object);
  }
  document.insert(QStringLiteral("mediaItems"), rewritten);
}

// The caller's set is extended, not cleared, so several pages can be gathered into one. An item
// that is not an object reads as an empty one and adds nothing.
void collectDocumentIDs(const QJsonArray& items, std::set<QString>& ids) {
  for (const auto& item : items) {
    const QJsonObject object = item.toObject();
    const auto id = object.value(QStringLiteral("id"));
    if (id.isString()) {
      ids.insert(id.toString());
      continue;
    }
    const auto documentId = object.value(QStringLiteral("documentId"));
    if (documentId.isString()) ids.insert(documentId.toString());
  }
}

QJsonArray collectionList(const QJsonObject& reply) {
  return nestedList(reply, QStringLiteral("collections"));
}

QJsonArray memberList(const QJsonObject& reply) { return nestedList(reply, QStringLiteral("items")); }

// Order and repeats are kept, so the result can be shorter than the input but never reordered.
QStringList memberIDs(const QJsonArray& members) {
  QStringList ids;
  for (const auto& member : members) {
    const QJsonObject object = member.toObject();
    const auto bookmarkId = object.value(QStringLiteral("bookmarkId"));
    if (bookmarkId.isString()) {
      ids << bookmarkId.toString();
      continue;
    }
    const auto id = object.value(QStringLiteral("id"));
    if (id.isString()) ids << id.toString();
  }
  return ids;
}

QByteArray canonicalJSON(const QJsonObject& object) {
  // QJsonObject keeps its members sorted by key, at every depth.
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString deterministicID(const QString& scope, const QJsonObject& item) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(scope.toUtf8());
  // Compact JSON escapes newlines inside strings, so the last raw newline hashed is always this
  // separator, and text cannot shift unnoticed between scope and item.
  hash.addData(QByteArrayView("\n"));
  hash.addData(canonicalJSON(item));
  // The first 32 of the 64 hex digits are kept; cut as 8, 4, 4, 4 and 12 and joined by four
  // hyphens they make 36 characters. Changing the scope text or the JSON form changes the ids, and
  // a resumed run would no longer recognise earlier ones.
  const QString hex = QString::fromLatin1(hash.result().toHex().left(32)).toUpper();
  return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
         QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

}  // namespace mivo
