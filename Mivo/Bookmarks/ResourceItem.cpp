/*
 * Builds resource items from three sources: loosely shaped JSON entries, a recipe save, and the
 * records that encode wrote. parseResourceItem tolerates several spellings of a key and skips
 * unusable values through the firstJSON helpers, giving up only without a name or type; the decode
 * functions expect one spelling per key and report bad data as errors. resourceItemPrecedes orders
 * items and uniqueResourceItems drops repeats by id(). The daily discovery and rediscovery records
 * follow the same pairing of decode and encode.
 */
#include "Bookmarks/ResourceItem.hpp"

#include <QCollator>
#include <QRegularExpression>
#include <QSet>

#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Bookmarks/ResourceTypes.hpp"
#include "Data/CountText.hpp"
#include "Data/V2Date.hpp"

#include <limits>

namespace mivo {

using coding::DateForm;
using coding::ObjectReader;
using coding::put;

namespace {

// A JSON number as decimal text: integral values without a fraction.
QString numberText(const nlohmann::json& value) {
  // dump() alone would write a floating 3.0 as "3.0"; going through a whole number gives "3",
  // while 2.5 keeps its fraction.
  if (value.is_number_integer()) return QString::fromStdString(value.dump());
  const double x = value.get<double>();
  if (const auto whole = coding::checkedInt64(x, false)) return QString::number(*whole);
  return QString::fromStdString(value.dump());
}

// A null pointer means the key is absent or the value is no object. A key holding JSON null still
// gives a pointer, so callers test the type before reading.
const nlohmann::json* find(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Only the first key with usable text is parsed. If that text is no date, the later keys of the
// list are not tried, which is why parseResourceItem calls this once per pair of spellings.
std::optional<double> firstDate(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  const auto text = firstJSONString(object, keys);
  if (!text) return std::nullopt;
  return parseV2DateText(text->toStdString());
}

// A link that cannot be parsed throws here and fails the record being decoded, whereas
// parseResourceItem just leaves the image out.
std::optional<QUrl> readURL(const nlohmann::json& value, const coding::CodingPath& path) {
  const QString text = coding::readText(value, path);
  auto url = parsedLink(text);
  if (!url)
    throw coding::JSONDecodingError(coding::JSONDecodingError::Kind::dataCorrupted, path,
                                    QStringLiteral("Invalid URL string."));
  return url;
}

}  // namespace

// The order of `keys` is the order of preference. Blank texts and values that are neither text nor
// number are passed over, so {"name": " ", "title": 7} asked for name, then title, gives "7".
std::optional<QString> firstJSONString(const nlohmann::json& object,
                                       std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const nlohmann::json* value = find(object, key);
    if (!value) continue;
    if (value->is_number()) return numberText(*value);
    if (!value->is_string()) continue;
    QString text = QString::fromStdString(value->get<std::string>()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return std::nullopt;
}

// The first key holding an array wins even if the array is empty; later spellings are then not
// read. Elements other than texts and numbers are left out, and texts are kept untrimmed, so the
// result can be shorter than the array.
std::optional<QStringList> firstJSONStringArray(const nlohmann::json& object,
                                                std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const nlohmann::json* value = find(object, key);
    if (!value || !value->is_array()) continue;
    QStringList texts;
    for (const auto& element : *value) {
      if (element.is_string()) {
        texts.push_back(QString::fromStdString(element.get<std::string>()));
      } else if (element.is_number()) {
        texts.push_back(numberText(element));
      }
    }
    return texts;
  }
  return std::nullopt;
}

// A value that does not fit moves the search on to the next key instead of ending it.
std::optional<qint64> firstJSONInt(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  for (const char* key : keys) {
    const nlohmann::json* value = find(object, key);
    if (!value) continue;
    if (value->is_number_integer()) {
      if (const auto exact = coding::exactInteger(*value)) return exact;
    } else if (value->is_number_float()) {
      if (const auto whole = coding::checkedInt64(value->get<double>(), true)) return whole;
    } else if (value->is_string()) {
      const QString text = QString::fromStdString(value->get<std::string>());
      // The pattern turns away texts such as " 12" or "12.0" before conversion; `ok` then catches
      // digits beyond the 64-bit range.
      if (!decimal.match(text).hasMatch()) continue;
      bool ok = false;
      const qint64 parsed = text.toLongLong(&ok);
      if (ok) return parsed;
    }
  }
  return std::nullopt;
}

// `typeOverride` replaces the normalized type, but the entry must still carry a type of its own,
// or it is rejected.
std::optional<ResourceItem> parseResourceItem(const nlohmann::json& entry,
                                              const std::optional<QString>& typeOverride) {
  if (!entry.is_object()) return std::nullopt;
  const auto name = firstJSONString(entry, {"name"});
  if (!name) return std::nullopt;
  const auto typeText = firstJSONString(entry, {"type", "resource_type"});
  if (!typeText) return std::nullopt;

  ResourceItem item;
  item.name = *name;
  item.type = typeOverride.value_or(normalizedResourceType(*typeText));

  const nlohmann::json* firstExample = nullptr;
  // One element that is not an object rules out the whole list; otherwise the first example serves
  // as fallback for the thumbnail and the date.
  if (const nlohmann::json* examples = find(entry, "examples");
      examples && examples->is_array() && !examples->empty() &&
      std::all_of(examples->begin(), examples->end(),
                  [](const nlohmann::json& e) { return e.is_object(); })) {
    firstExample = &examples->front();
  }

  auto thumbnail = firstJSONString(entry, {"thumbnailUrl", "thumbnail_url"});
  if (!thumbnail && firstExample) {
    if (const nlohmann::json* t = find(*firstExample, "thumbnail"); t && t->is_object())
      thumbnail = firstJSONString(*t, {"readUrl", "read_url"});
  }
  const auto poster = firstJSONString(
      entry, {"posterUrl", "poster_url", "albumArtUrl", "album_art_url", "coverUrl", "cover_url"});
  const auto image = firstJSONString(entry, {"imageUrl", "image_url"});
  std::optional<QString> chosen;
  static const QStringList mediaTypes{"Movie", "TV Show", "Documentary", "Book", "Song"};
  // The comparison is exact, so an override must use these spellings to count as media. Media
  // prefer the poster and take the plain image only as mediaArtworkURLString returns it; the
  // thumbnail is never used for them. Other types go from image to poster to thumbnail.
  if (mediaTypes.contains(item.type)) {
    chosen = poster ? poster : mediaArtworkURLString(image);
  } else {
    chosen = image ? image : (poster ? poster : thumbnail);
  }

  item.bookmarkIds =
      firstJSONStringArray(entry, {"bookmarkIds", "bookmark_ids", "sourceBookmarkIds", "source_bookmark_ids"})
          .value_or(QStringList());
  item.sourceBookmarkId = firstJSONString(entry, {"sourceBookmarkId", "source_bookmark_id"});
  // With ids "a" and "b" and no explicit source, "a" becomes the source bookmark.
  if (!item.sourceBookmarkId && !item.bookmarkIds.isEmpty()) item.sourceBookmarkId = item.bookmarkIds.first();
  item.sourceBookmarkTitle = firstJSONString(entry, {"sourceBookmarkTitle", "source_bookmark_title"});

  item.createdAt = firstDate(entry, {"lastSeenAt", "last_seen_at"});
  if (!item.createdAt && firstExample) {
    // The example's dates are tried as separate pairs, so an unreadable sortAt still lets savedAt
    // and then createdAt supply the date.
    for (const auto keys : {std::initializer_list<const char*>{"sortAt", "sort_at"},
                            std::initializer_list<const char*>{"savedAt", "saved_at"},
                            std::initializer_list<const char*>{"createdAt", "created_at"}}) {
      item.createdAt = firstDate(*firstExample, keys);
      if (item.createdAt) break;
    }
  }
  item.docId = firstJSONString(entry, {"id"});
  // An entry without a readable count stands for one mention.
  item.mentionCount = firstJSONInt(entry, {"mentionCount", "mention_count", "count"}).value_or(1);
  item.searchQuery = firstJSONString(entry, {"searchQuery", "search_query"});
  if (chosen) item.imageUrl = parsedLink(*chosen);
  item.subtitle =
      firstJSONString(entry, {"subtitle", "year", "artistName", "artist_name", "authorName", "author_name"});
  if (!item.subtitle) item.subtitle = item.sourceBookmarkTitle;
  item.sourceUrl = firstJSONString(entry, {"sourceUrl", "source_url"});
  item.ingredients = firstJSONStringArray(entry, {"ingredients"});
  item.instructions = firstJSONStringArray(entry, {"instructions"});
  item.tips = firstJSONStringArray(entry, {"tips"});
  return item;
}

// Sorts newest first, then by more mentions, then by name regardless of case. An undated item
// counts as minus infinity: it follows all items with a finite date, and two undated ones compare
// equal and go on to the mention count, which keeps the ordering consistent for a sort.
bool resourceItemPrecedes(const ResourceItem& a, const ResourceItem& b) {
  const double undated = -std::numeric_limits<double>::infinity();
  const double da = a.createdAt.value_or(undated), db = b.createdAt.value_or(undated);
  if (da != db) return da > db;
  if (a.mentionCount != b.mentionCount) return a.mentionCount > b.mentionCount;
  // Built once per thread, so sorts running on different threads do not share a collator.
  static thread_local QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator.compare(a.name, b.name) < 0;
}

// The first item with an id stays and the order is kept, so sorting beforehand decides which
// duplicate survives.
std::vector<ResourceItem> uniqueResourceItems(std::vector<ResourceItem> items) {
  QSet<QString> seen;
  std::vector<ResourceItem> unique;
  unique.reserve(items.size());
  for (ResourceItem& item : items) {
    // The id is taken before the item is moved from, as it is computed from the item's own fields.
    const QString id = item.id();
    if (seen.contains(id)) continue;
    seen.insert(id);
    unique.push_back(std::move(item));
  }
  return unique;
}

// Without a docId the identity is type and name in lower case: a "Book" named "Dune" gets
// "book|dune", and one named "DUNE" counts as the same item. Renaming such an item changes its id.
QString ResourceItem::id() const {
  if (docId && !docId->isEmpty()) return *docId;
  return type.toLower() + QLatin1Char('|') + name.toLower();
}

std::optional<QUrl> ResourceItem::upgradedImageURL(const ConfiguredArtworkHosts& configured) const {
  return upgradedResourceImageURL(type, imageUrl, configured);
}

bool ResourceItem::needsArtworkLookup(const ConfiguredArtworkHosts& configured) const {
  return resourceNeedsArtworkLookup(type, imageUrl, configured);
}

// The bookmark's id serves as docId, so building the item again from the same save gives the same
// identity even after its title changes.
ResourceItem ResourceItem::recipeFrom(const Bookmark& bookmark) {
  const QString bookmarkID = bookmark.id();
  const QString displayTitle = bookmark.displayTitle();
  const SharedPart<RecipeInfo>& recipe = bookmark.recipe();
  ResourceItem item;
  item.docId = bookmarkID;
  // A recipe title that is missing or blank after trimming falls back to the save's display title,
  // which is also the search query in either case.
  const QString recipeTitle = recipe ? trimmedText(recipe->title) : QString();
  item.name = recipeTitle.isEmpty() ? displayTitle : recipeTitle;
  item.type = QStringLiteral("Recipe");
  item.mentionCount = 1;
  item.searchQuery = displayTitle;
  item.bookmarkIds = QStringList{bookmarkID};
  item.imageUrl = bookmark.thumbnailURL();
  // NOLINTBEGIN(bugprone-unchecked-optional-access): each optional is checked before the next is read
  if (recipe && recipe->ingredients && !recipe->ingredients->isEmpty()) {
    // The subtitle counts the ingredients when there are some; a recipe without them, or no recipe
    // at all, shows the source's name.
    const qsizetype count = recipe->ingredients->size();
    // NOLINTEND(bugprone-unchecked-optional-access)
    item.subtitle = countedText(count, QStringLiteral("ingredient"), QStringLiteral("ingredients"));
  } else {
    item.subtitle = bookmark.sourceName();
  }
  item.sourceBookmarkId = bookmarkID;
  item.sourceBookmarkTitle = displayTitle;
  item.sourceUrl = bookmark.originalUrl;
  if (recipe) {
    item.ingredients = recipe->ingredients;
    item.instructions = recipe->instructions;
  }
  item.createdAt = bookmark.createdAt;
  return item;
}

// Reads what encode writes, so the keys must match there and `dates` must be the form used for
// writing. Name, type, mentionCount and bookmarkIds are read as required, the other fields as
// optional.
ResourceItem ResourceItem::decode(const nlohmann::json& value, DateForm dates,
                                  const coding::CodingPath& path) {
  const ObjectReader r(value, path);
  ResourceItem item;
  item.docId = r.text("docId");
  item.name = r.requiredText("name");
  item.type = r.requiredText("type");
  item.mentionCount = r.requiredInteger("mentionCount");
  item.searchQuery = r.text("searchQuery");
  item.bookmarkIds = r.requiredTexts("bookmarkIds");
  if (const nlohmann::json* image = r.member("imageUrl"))
    item.imageUrl = readURL(*image, r.pathTo("imageUrl"));
  item.subtitle = r.text("subtitle");
  item.sourceBookmarkId = r.text("sourceBookmarkId");
  item.sourceBookmarkTitle = r.text("sourceBookmarkTitle");
  item.sourceUrl = r.text("sourceUrl");
  item.ingredients = r.texts("ingredients");
  item.instructions = r.texts("instructions");
  item.tips = r.texts("tips");
  item.createdAt = r.date("createdAt", dates);
  return item;
}

nlohmann::json ResourceItem::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "docId", docId);
  put(o, "name", name);
  put(o, "type", type);
  o["mentionCount"] = mentionCount;
  put(o, "searchQuery", searchQuery);
  put(o, "bookmarkIds", bookmarkIds);
  // Written fully percent-encoded, so a space or a non-ASCII letter in the link is plain ASCII in
  // the record that readURL parses again.
  if (imageUrl) put(o, "imageUrl", imageUrl->toString(QUrl::FullyEncoded));
  put(o, "subtitle", subtitle);
  put(o, "sourceBookmarkId", sourceBookmarkId);
  put(o, "sourceBookmarkTitle", sourceBookmarkTitle);
  put(o, "sourceUrl", sourceUrl);
  put(o, "ingredients", ingredients);
  put(o, "instructions", instructions);
  put(o, "tips", tips);
  coding::putDate(o, "createdAt", createdAt, dates);
  return o;
}

DailyDiscovery DailyDiscovery::decode(const nlohmann::json& value, const coding::CodingPath& path) {
  const ObjectReader r(value, path);
  // The values fill the fields by position, so this order must follow the declaration of
  // DailyDiscovery. Braces evaluate from left to right, so with several bad fields the first in
  // this order is reported.
  return {r.requiredText("connection"), r.requiredText("reason"), r.requiredTexts("sourceBookmarkIds"),
          r.text("contentType"), r.text("searchQuery")};
}

nlohmann::json DailyDiscovery::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "connection", connection);
  put(o, "reason", reason);
  put(o, "sourceBookmarkIds", sourceBookmarkIds);
  put(o, "contentType", contentType);
  put(o, "searchQuery", searchQuery);
  return o;
}

RediscoveryResult RediscoveryResult::decode(const nlohmann::json& value, DateForm dates,
                                            const coding::CodingPath& path) {
  const ObjectReader r(value, path);
  RediscoveryResult result;
  result.id = r.requiredText("id");
  result.bookmark =
      r.requiredRecord("bookmark", [dates](const nlohmann::json& v, const coding::CodingPath& at) {
        // The nested path goes along, so an error inside the bookmark names its place within the
        // whole record.
        return Bookmark::decode(v, dates, at);
      });
  const nlohmann::json& score = r.required("score");
  // Integers pass as well as fractions: a score of 1 is read as 1.0, while "1" as text is a type
  // mismatch.
  if (!score.is_number()) coding::typeMismatch(r.pathTo("score"), "Double");
  result.score = score.get<double>();
  result.reason = r.requiredText("reason");
  return result;
}

// `dates` goes on to the nested bookmark, so decode must be given the same form to read its dates
// back.
nlohmann::json RediscoveryResult::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "id", id);
  o["bookmark"] = bookmark.encode(dates);
  o["score"] = score;
  put(o, "reason", reason);
  return o;
}

}  // namespace mivo
