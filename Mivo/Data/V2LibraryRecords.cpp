/*
 * Turns library records into JSON and back, and holds the rules that shape a snapshot. Summary
 * rows pass through makeLibraryFolders, which groups them by the folder names of
 * libraryFolderType; items keep their whole field map and are told apart by id(). encodeJSON and
 * decodeJSON write and read the cached entry with the same member names and must change together.
 * selectRecentResources and mergeResolvedResources work on copies and join the recent items with
 * the folder lists through id().
 */
#include "Data/V2LibraryRecords.hpp"

#include <QCollator>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Data/JSONCoding.hpp"
#include "Data/V2JSONValue.hpp"
#include "Data/V2ListEnvelope.hpp"

namespace mivo {

namespace {

using nlohmann::json;

// Seconds between 1970-01-01 and 2001-01-01, the reference date of the cache record layer.
constexpr double kReferenceDateOffset = 978307200;

// An unreadable cache entry: the description names the part that could not be read.
[[noreturn]] void fail(const char* what) { coding::dataCorrupted({}, QString::fromUtf8(what)); }

QStringList requiredTexts(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) fail(key);
  QStringList texts;
  for (const auto& element : *it) {
    if (!element.is_string()) fail(key);
    texts.push_back(QString::fromStdString(element.get<std::string>()));
  }
  return texts;
}

QString requiredString(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) fail(key);
  return QString::fromStdString(it->get<std::string>());
}

const json& requiredMember(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) fail(key);
  return *it;
}

// Writes the full field map, so fields this code does not know survive the cache. A field with no
// JSON form makes fromAny throw.
json itemJSON(const V2LibraryResourceItem& item) { return V2JSONValue::fromAny(item.fields).toJson(); }

V2LibraryResourceItem itemFromJSON(const json& value) {
  if (!value.is_object()) fail("resource item");
  return V2LibraryResourceItem::fromJSON(V2JSONValue::fromJson(value).foundationObject().toMap());
}

json itemsJSON(const std::vector<V2LibraryResourceItem>& items) {
  json array = json::array();
  for (const auto& item : items) array.push_back(itemJSON(item));
  return array;
}

std::vector<V2LibraryResourceItem> itemsFromJSON(const json& value) {
  if (!value.is_array()) fail("resource items");
  std::vector<V2LibraryResourceItem> items;
  for (const auto& element : value) items.push_back(itemFromJSON(element));
  return items;
}

V2LibrarySummaryDTO readSummaryRow(const json& value, const coding::CodingPath& path) {
  const coding::ObjectReader reader(value, path);
  V2LibrarySummaryDTO row;
  row.type = reader.requiredText("type");
  // A count of 3 or 3.0 is accepted, 3.5 is a type mismatch, and a missing one leaves the row's
  // default.
  if (const auto count = reader.number("count")) {
    if (*count != std::trunc(*count)) coding::typeMismatch(reader.pathTo("count"), "an integer");
    row.count = static_cast<qint64>(*count);
  }
  row.examples = reader.texts("examples").value_or(QStringList());
  return row;
}

}  // namespace

// Checks the four fields an item must have and then keeps the map as it came. A missing field
// gives an invalid QVariant and fails like one of the wrong type. The list check is on the exact
// type: a QStringList under bookmarkIds is refused, a QVariantList passes.
V2LibraryResourceItem V2LibraryResourceItem::fromJSON(const QVariantMap& object) {
  const QVariant name = object.value(QStringLiteral("name"));
  const QVariant type = object.value(QStringLiteral("type"));
  const QVariant mentions = object.value(QStringLiteral("mentionCount"));
  const QVariant bookmarks = object.value(QStringLiteral("bookmarkIds"));
  if (name.metaType().id() != QMetaType::QString || type.metaType().id() != QMetaType::QString ||
      !isNumberVariant(mentions) || bookmarks.metaType().id() != QMetaType::QVariantList) {
    fail("resource item");
  }
  return {object};
}

std::optional<QString> V2LibraryResourceItem::docId() const {
  const QVariant value = fields.value(QStringLiteral("docId"));
  if (value.metaType().id() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// Identity for the duplicate check and for the merge. Without a docId, type Song and name Hello
// give song|hello, so two such items that differ only in case are the same.
QString V2LibraryResourceItem::id() const {
  if (const auto doc = docId()) return *doc;
  return type().toLower() + QLatin1Char('|') + name().toLower();
}

V2LibrarySummaryResponseDTO V2LibrarySummaryResponseDTO::decodeV2(const QByteArray& body) {
  const V2RowReader<V2LibrarySummaryDTO> read = readSummaryRow;
  return {readListEnvelope(coding::parseJSON(body), "summaries", "items", true, read)};
}

QByteArray V2LibraryCacheEntry::encodeJSON() const {
  json folders = json::array();
  for (const auto& folder : snapshot.folders) {
    json backendTypes = json::array();
    for (const auto& type : folder.backendTypes) backendTypes.push_back(type.toStdString());
    json examples = json::array();
    for (const auto& example : folder.examples) examples.push_back(example.toStdString());
    folders.push_back({{"type", folder.type.toStdString()},
                       {"backendTypes", std::move(backendTypes)},
                       {"count", folder.count},
                       {"examples", std::move(examples)}});
  }
  json byType = json::object();
  for (auto it = snapshot.resourcesByType.begin(); it != snapshot.resourcesByType.end(); ++it)
    byType[it.key().toStdString()] = itemsJSON(it.value());
  // savedAt moves to the reference date of the record layer: 978307300 is written as 100, and
  // decodeJSON adds the offset back.
  const json entry = {{"snapshot",
                       {{"folders", std::move(folders)},
                        {"resourcesByType", std::move(byType)},
                        {"recentResources", itemsJSON(snapshot.recentResources)}}},
                      {"savedAt", savedAt - kReferenceDateOffset}};
  return QByteArray::fromStdString(entry.dump());
}

// Reads an entry whole or throws; nothing is filled in for a missing member. A member that is
// added here as required therefore makes entries written before it unreadable. The json references
// below point into entry, which lives to the end of the method.
V2LibraryCacheEntry V2LibraryCacheEntry::decodeJSON(const QByteArray& bytes) {
  const json entry = coding::parseJSON(bytes);
  if (!entry.is_object()) fail("entry");
  const json& snapshot = requiredMember(entry, "snapshot");
  const json& savedAt = requiredMember(entry, "savedAt");
  if (!snapshot.is_object() || !savedAt.is_number()) fail("entry");
  V2LibraryCacheEntry decoded;
  decoded.savedAt = savedAt.get<double>() + kReferenceDateOffset;
  const json& folders = requiredMember(snapshot, "folders");
  if (!folders.is_array()) fail("folders");
  for (const auto& folder : folders) {
    if (!folder.is_object()) fail("folder");
    const json& count = requiredMember(folder, "count");
    // encodeJSON writes the count as an integer, so a fraction or even 3.0 is refused here, unlike
    // in readSummaryRow.
    if (!count.is_number_integer()) fail("count");
    decoded.snapshot.folders.push_back({requiredString(folder, "type"), requiredTexts(folder, "backendTypes"),
                                        count.get<qint64>(), requiredTexts(folder, "examples")});
  }
  const json& byType = requiredMember(snapshot, "resourcesByType");
  if (!byType.is_object()) fail("resourcesByType");
  for (auto it = byType.begin(); it != byType.end(); ++it)
    decoded.snapshot.resourcesByType.insert(QString::fromStdString(it.key()), itemsFromJSON(it.value()));
  decoded.snapshot.recentResources = itemsFromJSON(requiredMember(snapshot, "recentResources"));
  return decoded;
}

// Maps a backend type to its folder. The probe is trimmed, lower-cased and has hyphens and spaces
// turned into underscores: TV-Shows becomes tv_shows and gives TV Show. An unknown type makes a
// folder of its own name, trimmed but with case and hyphens kept.
QString libraryFolderType(const QString& backendType) {
  static const QHash<QString, QString> folders = [] {
    // Spellings must be in lower case with underscores, since the lookup folds its input that way,
    // and must not repeat, as a later row would take the spelling over.
    const std::vector<std::pair<const char*, QStringList>> table = {
        {"Movie", {"movie", "movies", "film"}},
        {"TV Show", {"tv", "tv_show", "tv_shows", "show", "shows", "series"}},
        {"Documentary", {"documentary", "doc"}},
        {"Book", {"book", "books", "reading"}},
        {"Song", {"song", "songs", "track", "music", "audio", "spotify", "album"}},
        {"Location", {"place", "places", "location", "locations"}},
        {"Recipe", {"recipe", "recipes", "food", "cooking"}},
        {"Product", {"product", "products", "shopping"}},
        {"App", {"app", "apps", "application", "tool", "tools"}},
        {"Website", {"website", "websites", "web", "link", "links"}},
        {"YouTube Channel", {"youtube", "youtube_channel", "youtube_channels", "channel", "channels"}},
        {"Course", {"course", "courses", "education", "learning"}},
        {"Tutorial", {"tutorial", "tutorials"}},
        {"Travel", {"travel", "trip", "itinerary"}},
        {"Entertainment", {"entertainment", "video", "media"}},
        {"Technology", {"technology", "tech"}},
        {"Business", {"business", "work"}},
        {"Fitness", {"fitness", "health"}},
        {"Inspiration", {"inspiration", "idea", "ideas"}},
        {"Notes", {"note", "notes", "voice_note", "voice_notes"}},
    };
    QHash<QString, QString> byProbe;
    for (const auto& [folder, probes] : table) {
      for (const QString& probe : probes) byProbe.insert(probe, QString::fromLatin1(folder));
    }
    return byProbe;
  }();
  const QString trimmed = backendType.trimmed();
  QString probe = trimmed;
  probe.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
  return folders.value(probe.toLower(), trimmed);
}

// Merges the rows that fall into one folder: movie with 4 and film with 3 give one Movie folder
// with count 7 and both backend types, which the item load then asks for.
std::vector<V2LibraryFolder> makeLibraryFolders(const std::vector<V2LibrarySummaryDTO>& rows) {
  QMap<QString, V2LibraryFolder> byType;
  for (const auto& row : rows) {
    const QString type = libraryFolderType(row.type);
    V2LibraryFolder& folder = byType[type];
    folder.type = type;
    const bool known =
        std::any_of(folder.backendTypes.begin(), folder.backendTypes.end(),
                    [&](const QString& seen) { return seen.compare(row.type, Qt::CaseInsensitive) == 0; });
    if (!known) folder.backendTypes.push_back(row.type);
    folder.count += row.count;
    folder.examples += row.examples;
  }
  std::vector<V2LibraryFolder> folders;
  for (V2LibraryFolder folder : byType) {
    folder.examples = folder.examples.mid(0, 3);
    folders.push_back(std::move(folder));
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(folders.begin(), folders.end(),
                   [&collator](const V2LibraryFolder& a, const V2LibraryFolder& b) {
                     // Larger counts first, then by name. Types the collator finds equal, such as
                     // two that differ only in case, keep the order of the map, so the same rows
                     // give the same list.
                     if (a.count != b.count) return a.count > b.count;
                     return collator.compare(a.type, b.type) < 0;
                   });
  return folders;
}

// Up to two songs lead, then one recipe, then the rest in their given order. With limit 4, recent
// items Movie A, Song B, Song C, Song D, Recipe E give B, C, E, A. The limit is tested in the last
// loop alone, so the leading items go in before it counts.
std::vector<V2LibraryResourceItem> selectRecentResources(const std::vector<V2LibraryResourceItem>& recent,
                                                         const V2ResourcesByType& resourcesByType,
                                                         int limit) {
  std::vector<V2LibraryResourceItem> selected;
  QSet<QString> taken;
  auto take = [&](const V2LibraryResourceItem& item) {
    if (taken.contains(item.id())) return;
    taken.insert(item.id());
    selected.push_back(item);
  };
  int songs = 0;
  for (const auto& item : recent) {
    if (songs == 2) break;
    if (item.type() == QLatin1String("Song")) {
      take(item);
      ++songs;
    }
  }
  const auto recipe = std::find_if(recent.begin(), recent.end(), [](const V2LibraryResourceItem& item) {
    return item.type() == QLatin1String("Recipe");
  });
  // Without a recent recipe the first one of the Recipe folder steps in, even though it is not in
  // the recent list.
  if (recipe != recent.end()) {
    take(*recipe);
  } else if (const auto list = resourcesByType.find(QStringLiteral("Recipe"));
             list != resourcesByType.end() && !list->empty()) {
    take(list->front());
  }
  for (const auto& item : recent) {
    if (static_cast<int>(selected.size()) >= limit) break;
    take(item);
  }
  return selected;
}

// Replaces items with their resolved version by id, whole and not just the artwork. Lists keep
// their order and length, items without a match stay as they are, and an empty resolved list gives
// back an equal copy.
V2ResourcesByType mergeResolvedResources(const std::vector<V2LibraryResourceItem>& resolved,
                                         const V2ResourcesByType& resourcesByType) {
  QHash<QString, V2LibraryResourceItem> byID;
  for (const auto& item : resolved) byID.insert(item.id(), item);
  V2ResourcesByType merged = resourcesByType;
  for (auto& list : merged) {
    for (auto& item : list) {
      if (const auto found = byID.constFind(item.id()); found != byID.constEnd()) item = *found;
    }
  }
  return merged;
}

}  // namespace mivo
