#include "Collections/CustomCollectionRecords.hpp"

#include <QHashFunctions>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Data/V2JSONValue.hpp"
#include "Data/V2RecordReader.hpp"
#include "Design/SymbolGlyphs.hpp"

namespace mivo {

namespace {

using nlohmann::json;
using record::keyPath;
using record::optionalText;
using record::requiredText;

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kReferenceDateOffset = 978307200.0;

[[noreturn]] void fail(const QString& path, const char* what) {
  throw V2DecodingError(QStringLiteral("%1 at \"%2\"").arg(QString::fromLatin1(what), path).toStdString());
}

// A whole number; the request layer hands numbers on as doubles, so 3.0 counts as 3.
qint64 requiredInteger(const json& object, const char* key, const QString& path) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) fail(keyPath(path, key), "Missing value");
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      fail(keyPath(path, key), "Integer out of range");
    return it->get<qint64>();
  }
  if (!it->is_number_float()) fail(keyPath(path, key), "Expected an integer");
  const double value = it->get<double>();
  if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 9.0e15)
    fail(keyPath(path, key), "Expected an integer");
  return static_cast<qint64>(value);
}

QStringList requiredTexts(const json& object, const char* key, const QString& path) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) fail(keyPath(path, key), "Missing value");
  auto texts = record::optionalTexts(object, key, path);
  return texts ? *texts : QStringList{};
}

void put(json& object, const char* key, const std::optional<QString>& value) {
  if (value) object[key] = value->toStdString();
}

std::string text(const QString& value) { return value.toStdString(); }

QUrl parsedURL(const std::optional<QString>& value) {
  if (!value) return {};
  const QUrl url(*value, QUrl::StrictMode);
  return url.isValid() && !url.isRelative() ? url : QUrl();
}

MacCustomCollectionItem::BookmarkPayload bookmarkFromJSON(const json& object, const QString& path) {
  record::expectObject(object, path);
  return {requiredText(object, "id", path),           requiredText(object, "title", path),
          optionalText(object, "thumbnailUrl", path), optionalText(object, "thumbnailMediaId", path),
          optionalText(object, "category", path),     optionalText(object, "previewText", path)};
}

MacCustomCollectionItem::ResourcePayload resourceFromJSON(const json& object, const QString& path) {
  record::expectObject(object, path);
  return {requiredText(object, "id", path),
          requiredText(object, "name", path),
          requiredText(object, "type", path),
          optionalText(object, "subtitle", path),
          optionalText(object, "imageUrl", path),
          optionalText(object, "imageMediaId", path),
          requiredTexts(object, "sourceBookmarkIds", path)};
}

double referenceDate(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) fail(QString::fromLatin1(key), "Expected a number");
  return it->get<double>() + kReferenceDateOffset;
}

template <class T>
std::vector<T> requiredList(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) fail(QString::fromLatin1(key), "Expected a list");
  std::vector<T> out;
  out.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    const json& element = (*it)[i];
    record::expectObject(element, QStringLiteral("%1[%2]").arg(QString::fromLatin1(key)).arg(i));
    out.push_back(T::fromJSON(element));
  }
  return out;
}

template <class T>
json listJSON(const std::vector<T>& values) {
  json list = json::array();
  for (const T& value : values) list.push_back(value.toJSON());
  return list;
}

QByteArray dump(const json& value) { return QByteArray::fromStdString(value.dump()); }

}  // namespace

// --- MacCustomCollection

QString MacCustomCollection::symbolName() const {
  const QString trimmed = trimmedText(icon.value_or(QString()));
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
  const QString path;
  record::expectObject(object, path);
  return {requiredText(object, "id", path),          requiredText(object, "name", path),
          optionalText(object, "description", path), optionalText(object, "icon", path),
          optionalText(object, "color", path),       requiredText(object, "kind", path),
          requiredInteger(object, "version", path),  requiredInteger(object, "itemCount", path)};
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
  if (resource) return resource->subtitle.value_or(resource->type);
  if (bookmark && bookmark->category) return *bookmark->category;
  return QStringLiteral("Saved item");
}

QString MacCustomCollectionItem::placeholderSymbol() const {
  return resource ? QStringLiteral("sparkles") : QStringLiteral("bookmark");
}

QUrl MacCustomCollectionItem::imageAddress() const {
  if (resource && resource->imageUrl) return parsedURL(resource->imageUrl);
  if (bookmark && bookmark->thumbnailUrl) return parsedURL(bookmark->thumbnailUrl);
  return {};
}

QString MacCustomCollectionItem::imageMediaObjectId() const {
  if (resource && resource->imageMediaId) return *resource->imageMediaId;
  if (bookmark) return bookmark->thumbnailMediaId.value_or(QString());
  return {};
}

MacCustomCollectionItem MacCustomCollectionItem::fromJSON(const json& object) {
  const QString path;
  record::expectObject(object, path);
  MacCustomCollectionItem item;
  item.id = requiredText(object, "id", path);
  item.collectionId = requiredText(object, "collectionId", path);
  if (const json* value = record::member(object, "bookmark"))
    item.bookmark = bookmarkFromJSON(*value, "bookmark");
  if (const json* value = record::member(object, "resource"))
    item.resource = resourceFromJSON(*value, "resource");
  item.position = requiredInteger(object, "position", path);
  item.reason = optionalText(object, "reason", path);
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
    json sources = json::array();
    for (const QString& id : resource->sourceBookmarkIds) sources.push_back(text(id));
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
  return qHashMulti(seed, c.id, c.name, c.description.value_or(QString()), c.description.has_value(),
                    c.icon.value_or(QString()), c.color.value_or(QString()), c.kind, c.version, c.itemCount);
}

size_t qHash(const MacCustomCollectionItem& item, size_t seed) {
  return qHashMulti(seed, item.id, item.collectionId, item.bookmark ? item.bookmark->id : QString(),
                    item.bookmark ? item.bookmark->title : QString(),
                    item.resource ? item.resource->id : QString(),
                    item.resource ? item.resource->sourceBookmarkIds.join(QChar(0x1F)) : QString(),
                    item.position, item.reason.value_or(QString()), item.reason.has_value());
}

// --- snapshots

QByteArray MacCustomCollectionCacheSnapshot::encodeJSON() const {
  return dump(json{{"collections", listJSON(collections)}, {"updatedAt", updatedAt - kReferenceDateOffset}});
}

MacCustomCollectionCacheSnapshot MacCustomCollectionCacheSnapshot::decodeJSON(const QByteArray& body) {
  const json object = record::parse(body);
  record::expectObject(object, QString());
  return {requiredList<MacCustomCollection>(object, "collections"), referenceDate(object, "updatedAt")};
}

QByteArray MacCustomCollectionItemCacheSnapshot::encodeJSON() const {
  return dump(json{{"items", listJSON(items)}, {"updatedAt", updatedAt - kReferenceDateOffset}});
}

MacCustomCollectionItemCacheSnapshot MacCustomCollectionItemCacheSnapshot::decodeJSON(
    const QByteArray& body) {
  const json object = record::parse(body);
  record::expectObject(object, QString());
  return {requiredList<MacCustomCollectionItem>(object, "items"), referenceDate(object, "updatedAt")};
}

// --- errors and input rules

MacCustomCollectionError::MacCustomCollectionError(Case c) : case_(c) {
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
  if (trimmedName.isEmpty() && (emptyNameFails || !name.isEmpty())) return Case::invalidName;
  if (graphemeCount(trimmedName) > kCollectionNameLimit) return Case::nameTooLong;
  if (graphemeCount(trimmedText(description)) > kCollectionDescriptionLimit) return Case::descriptionTooLong;
  return std::nullopt;
}

QString saveCountText(qint64 count) {
  return QStringLiteral("%1 save%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString collectionCountText(qint64 count) {
  return QStringLiteral("%1 collection%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString kindTitle(const QString& kind) {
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

QString formattedNumber(qint64 value) { return QLocale().toString(value); }

}  // namespace mivo
