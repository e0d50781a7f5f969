/*
 * Converts collections and their members between JSON and plain values, picks the texts, symbols
 * and images that lists show for them, and checks the input of a new collection. Reading goes
 * through ObjectReader, and a required key that fails throws out of the whole record, so a caller
 * never gets a half-read one. The snapshot coders wrap the same record coders, so what toJSON
 * writes must stay readable by fromJSON. Snapshot times are seconds since 1970 in memory but
 * seconds since 2001 in the JSON, and both directions have to change together.
 */
#include "Collections/CustomCollectionRecords.hpp"

#include <QHashFunctions>
#include <QTextBoundaryFinder>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Data/CountText.hpp"
#include "Data/JSONCoding.hpp"
#include "Design/SymbolGlyphs.hpp"

namespace mivo {

namespace {

using coding::CodingPath;
using coding::ObjectReader;
using nlohmann::json;

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kReferenceDateOffset = 978307200.0;

// A whole number; the request layer hands numbers on as doubles, so 3.0 counts as 3.
qint64 requiredInteger(const ObjectReader& reader, const char* key) {
  const json& value = reader.required(key);
  if (value.is_number_integer()) {
    // The range is checked before the read because get<qint64> would wrap without an error:
    // 9223372036854775808 would come out negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      coding::dataCorrupted(reader.pathTo(key), QStringLiteral("Integer out of range"));
    return value.get<qint64>();
  }
  if (!value.is_number_float()) coding::typeMismatch(reader.pathTo(key), "an integer");
  const double number = value.get<double>();
  // The bound lies just under 2^53 (9007199254740992), so an accepted double holds its whole
  // number exactly and the cast below cannot overflow. 3.0 passes; 3.5, 1e16 and infinity are type
  // mismatches.
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
    coding::typeMismatch(reader.pathTo(key), "an integer");
  return static_cast<qint64>(number);
}

// An absent value leaves its key out instead of writing null or an empty text, so absent and empty
// stay distinct after a round trip.
void put(json& object, const char* key, const std::optional<QString>& value) {
  if (value) object[key] = value->toStdString();
}

std::string text(const QString& value) { return value.toStdString(); }

// Absent, malformed and relative texts all give the empty QUrl: "images/a.png" has no scheme and
// is dropped.
QUrl parsedURL(const std::optional<QString>& value) {
  if (!value) return {};
  const QUrl url(*value, QUrl::StrictMode);
  return url.isValid() && !url.isRelative() ? url : QUrl();
}

MacCustomCollectionItem::BookmarkPayload bookmarkFromJSON(const json& object, const CodingPath& path) {
  const ObjectReader reader(object, path);
  // The values fill the struct by position. Neighbours share a type, so reordering the struct's
  // fields without this list would swap them with no compile error.
  return {reader.requiredText("id"),       reader.requiredText("title"), reader.text("thumbnailUrl"),
          reader.text("thumbnailMediaId"), reader.text("category"),      reader.text("previewText")};
}

MacCustomCollectionItem::ResourcePayload resourceFromJSON(const json& object, const CodingPath& path) {
  const ObjectReader reader(object, path);
  return {reader.requiredText("id"),
          reader.requiredText("name"),
          reader.requiredText("type"),
          reader.text("subtitle"),
          reader.text("imageUrl"),
          reader.text("imageMediaId"),
          reader.requiredTexts("sourceBookmarkIds")};
}

// Each element an object read by T::fromJSON.
template <class T>
std::vector<T> requiredList(const ObjectReader& reader, const char* key) {
  // T::fromJSON starts from an empty path, so an error it throws names a key within the element
  // but not the element's place in the list. The reader built first is the one step that has that
  // place.
  return reader.requiredRecords(key, [](const json& element, const CodingPath& at) {
    (void)ObjectReader(element, at);
    return T::fromJSON(element);
  });
}

template <class T>
json listJSON(const std::vector<T>& values) {
  // Starts as an explicit array because a default json is null: an empty list must be written as
  // [] to be read back as a list.
  json list = json::array();
  for (const T& value : values) list.push_back(value.toJSON());
  return list;
}

QByteArray dump(const json& value) { return QByteArray::fromStdString(value.dump()); }

// Collections made through the server's plain body carry no kind; they are the user's own, so a
// missing, empty or non-text kind reads as "manual" rather than hiding the whole list.
QString kindOf(const ObjectReader& reader) {
  const json* value = reader.member("kind");
  if (value && value->is_string()) {
    // Trimming serves the blank test alone; a kind with text in it is kept with its outer spaces.
    QString kind = QString::fromStdString(value->get<std::string>());
    if (!kind.trimmed().isEmpty()) return kind;
  }
  return QStringLiteral("manual");
}

}  // namespace

// --- MacCustomCollection

QString MacCustomCollection::symbolName() const {
  // The whole trimmed icon must equal a table entry. Two entries include the variation selector
  // U+FE0F, so a bare U+2708 does not match "airplane" and goes on to the symbol-name test.
  QString trimmed = trimmedText(icon.value_or(QString()));
  static const std::pair<const char16_t*, const char*> emoji[] = {
      {u"\U0001F3AC", "film"},       {u"\U0001F4DA", "books.vertical"},   {u"\U0001F3B5", "music.note"},
      {u"\U0001F3B6", "music.note"}, {u"\U0001F37D\uFE0F", "fork.knife"}, {u"\U0001F373", "fork.knife"},
      {u"\u2708\uFE0F", "airplane"},
  };
  for (const auto& [glyph, symbol] : emoji)
    if (trimmed == QStringView(glyph)) return QString::fromLatin1(symbol);
  if (!trimmed.isEmpty() && hasSymbolGlyph(trimmed)) return trimmed;
  return QStringLiteral("folder");
}

MacCustomCollection MacCustomCollection::fromJSON(const json& object) {
  const ObjectReader reader(object, {});
  // Filled by position, so the order must follow the struct's fields. Braced values are also
  // evaluated left to right, so with several bad keys the first one in this order is reported.
  return {reader.requiredText("id"),
          reader.requiredText("name"),
          reader.text("description"),
          reader.text("icon"),
          reader.text("color"),
          kindOf(reader),
          requiredInteger(reader, "version"),
          requiredInteger(reader, "itemCount")};
}

json MacCustomCollection::toJSON() const {
  json object = {{"id", text(id)},
                 {"name", text(name)},
                 {"kind", text(kind)},
                 {"version", version},
                 {"itemCount", itemCount}};
  put(object, "description", description);
  put(object, "icon", icon);
  put(object, "color", color);
  return object;
}

// --- MacCustomCollectionItem

std::optional<QString> MacCustomCollectionItem::linkedBookmarkId() const {
  // The bookmark comes first here, while displayTitle puts the resource first. A member with both
  // links to its bookmark but shows the resource's name.
  if (bookmark) return bookmark->id;
  if (resource && !resource->sourceBookmarkIds.isEmpty()) return resource->sourceBookmarkIds.first();
  return std::nullopt;
}

QString MacCustomCollectionItem::displayTitle() const {
  if (resource) return resource->name;
  if (bookmark) return bookmark->title;
  return QStringLiteral("Saved item");
}

QString MacCustomCollectionItem::typeLabel() const {
  // A resource settles the label even without a subtitle, through its required type; the
  // bookmark's category counts only when there is no resource.
  if (resource) return resource->subtitle.value_or(resource->type);
  if (bookmark && bookmark->category) return *bookmark->category;
  return QStringLiteral("Saved item");
}

QString MacCustomCollectionItem::placeholderSymbol() const {
  return resource ? QStringLiteral("sparkles") : QStringLiteral("bookmark");
}

QUrl MacCustomCollectionItem::imageAddress() const {
  // The first address present decides. If the resource's text does not parse, the result is empty
  // and the bookmark's thumbnail is not tried.
  if (resource && resource->imageUrl) return parsedURL(resource->imageUrl);
  if (bookmark && bookmark->thumbnailUrl) return parsedURL(bookmark->thumbnailUrl);
  return {};
}

QString MacCustomCollectionItem::imageMediaObjectId() const {
  // Chosen apart from imageAddress, so the two can come from different payloads: a resource with
  // only an imageUrl beside a bookmark with a thumbnailMediaId gives the resource's address and
  // the bookmark's media id.
  if (resource && resource->imageMediaId) return *resource->imageMediaId;
  if (bookmark) return bookmark->thumbnailMediaId.value_or(QString());
  return {};
}

MacCustomCollectionItem MacCustomCollectionItem::fromJSON(const json& object) {
  const ObjectReader reader(object, {});
  MacCustomCollectionItem item;
  item.id = reader.requiredText("id");
  item.collectionId = reader.requiredText("collectionId");
  // Both payloads are optional and neither excludes the other. A member with none is valid and
  // shows as "Saved item".
  item.bookmark = reader.record("bookmark", bookmarkFromJSON);
  item.resource = reader.record("resource", resourceFromJSON);
  item.position = requiredInteger(reader, "position");
  item.reason = reader.text("reason");
  return item;
}

json MacCustomCollectionItem::toJSON() const {
  json object = {{"id", text(id)}, {"collectionId", text(collectionId)}, {"position", position}};
  if (bookmark) {
    json payload = {{"id", text(bookmark->id)}, {"title", text(bookmark->title)}};
    put(payload, "thumbnailUrl", bookmark->thumbnailUrl);
    put(payload, "thumbnailMediaId", bookmark->thumbnailMediaId);
    put(payload, "category", bookmark->category);
    put(payload, "previewText", bookmark->previewText);
    object["bookmark"] = std::move(payload);
  }
  if (resource) {
    // Written even when empty, since resourceFromJSON requires the key.
    json sources = json::array();
    for (const QString& sourceId : resource->sourceBookmarkIds) sources.push_back(text(sourceId));
    json payload = {{"id", text(resource->id)},
                    {"name", text(resource->name)},
                    {"type", text(resource->type)},
                    {"sourceBookmarkIds", std::move(sources)}};
    put(payload, "subtitle", resource->subtitle);
    put(payload, "imageUrl", resource->imageUrl);
    put(payload, "imageMediaId", resource->imageMediaId);
    object["resource"] = std::move(payload);
  }
  put(object, "reason", reason);
  return object;
}

size_t qHash(const MacCustomCollection& c, size_t seed) {
  // Hashes a presence flag for the description but not for icon or color, so an absent and an
  // empty icon collide. That is allowed, as operator== tells them apart; a field left out of
  // operator== must not be hashed here.
  return qHashMulti(seed, c.id, c.name, c.description.value_or(QString()), c.description.has_value(),
                    c.icon.value_or(QString()), c.color.value_or(QString()), c.kind, c.version, c.itemCount);
}

size_t qHash(const MacCustomCollectionItem& item, size_t seed) {
  // The separator keeps the source lists "ab","c" and "a","bc" from joining to the same text.
  // Payload fields not listed here, such as previewText, merely collide.
  return qHashMulti(seed, item.id, item.collectionId, item.bookmark ? item.bookmark->id : QString(),
                    item.bookmark ? item.bookmark->title : QString(),
                    item.resource ? item.resource->id : QString(),
                    item.resource ? item.resource->sourceBookmarkIds.join(QChar(0x1F)) : QString(),
                    item.position, item.reason.value_or(QString()), item.reason.has_value());
}

// --- snapshots

QByteArray MacCustomCollectionCacheSnapshot::encodeJSON() const {
  // An updatedAt of 978307260, one minute into 2001, is written as 60.
  return dump(json{{"collections", listJSON(collections)}, {"updatedAt", updatedAt - kReferenceDateOffset}});
}

MacCustomCollectionCacheSnapshot MacCustomCollectionCacheSnapshot::decodeJSON(const QByteArray& body) {
  // One record that does not decode fails the whole snapshot, and the store then carries on as if
  // nothing were cached.
  const json object = coding::parseJSON(body);
  const ObjectReader reader(object, {});
  return {requiredList<MacCustomCollection>(reader, "collections"),
          reader.requiredDate("updatedAt", coding::DateForm::referenceSeconds)};
}

QByteArray MacCustomCollectionItemCacheSnapshot::encodeJSON() const {
  return dump(json{{"items", listJSON(items)}, {"updatedAt", updatedAt - kReferenceDateOffset}});
}

MacCustomCollectionItemCacheSnapshot MacCustomCollectionItemCacheSnapshot::decodeJSON(
    const QByteArray& body) {
  const json object = coding::parseJSON(body);
  const ObjectReader reader(object, {});
  return {requiredList<MacCustomCollectionItem>(reader, "items"),
          reader.requiredDate("updatedAt", coding::DateForm::referenceSeconds)};
}

// --- errors and input rules

MacCustomCollectionError::MacCustomCollectionError(Case c) : case_(c) {
  // The text is kept in the object so that the pointer from what() stays valid as long as the
  // exception does. The numbers in the texts repeat kCollectionNameLimit and
  // kCollectionDescriptionLimit and must change with them.
  switch (c) {
    case Case::invalidName:
      text_ = "Give your collection a name.";
      break;
    case Case::nameTooLong:
      text_ = "Collection names can be up to 120 characters.";
      break;
    case Case::descriptionTooLong:
      text_ = "Descriptions can be up to 2,000 characters.";
      break;
  }
}

int graphemeCount(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // The finder starts at position 0, so each boundary it reaches ends one grapheme: "ab" gives 1,
  // 2, then -1, a count of 2.
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QString trimmedText(const QString& text) { return text.trimmed(); }

std::optional<MacCustomCollectionError::Case> collectionInputProblem(const QString& name,
                                                                     const QString& description,
                                                                     bool emptyNameFails) {
  using Case = MacCustomCollectionError::Case;
  const QString trimmedName = trimmedText(name);
  // A name of spaces alone fails even when emptyNameFails is false; only a truly empty one, as in
  // an untouched field, is let through then.
  if (trimmedName.isEmpty() && (emptyNameFails || !name.isEmpty())) return Case::invalidName;
  // Limits apply to the trimmed text, so 120 letters followed by a space still pass.
  if (graphemeCount(trimmedName) > kCollectionNameLimit) return Case::nameTooLong;
  if (graphemeCount(trimmedText(description)) > kCollectionDescriptionLimit) return Case::descriptionTooLong;
  return std::nullopt;
}

QString saveCountText(qint64 count) {
  return countedText(count, QStringLiteral("save"), QStringLiteral("saves"));
}

QString collectionCountText(qint64 count) {
  return countedText(count, QStringLiteral("collection"), QStringLiteral("collections"));
}

QString kindTitle(const QString& kind) {
  // Lowercased first so that only word starts end up capital: "READING LIST" becomes "Reading
  // List". Only white space starts a word, so "to-read" becomes "To-read".
  QString out = kind.toLower();
  bool wordStart = true;
  for (QChar& c : out) {
    if (c.isSpace()) {
      wordStart = true;
    } else if (wordStart) {
      c = c.toUpper();
      wordStart = false;
    }
  }
  return out;
}

}  // namespace mivo
