/*
 * Converts the insights payload between JSON and values, and builds the Explore categories from
 * saves. Decoding goes through small helpers that check one value each and throw with the name of
 * the offending key, so a payload is read completely or not at all. Encoding writes the same keys
 * back. The functions share no state.
 */
#include "Library/ExploreCategory.hpp"

#include <QHash>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Library/LibraryText.hpp"

namespace mivo {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const char* key) { throw std::invalid_argument(std::string("insights: bad ") + key); }

QString textValue(const json& value, const char* key) {
  if (!value.is_string()) fail(key);
  return QString::fromStdString(value.get<std::string>());
}

qint64 integer(const json& value, const char* key) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (d == static_cast<double>(static_cast<qint64>(d))) return static_cast<qint64>(d);
  }
  fail(key);
}

// Treats an explicit null like a missing key. The pointer leads into the object, so it is valid
// only while that object lives unchanged.
const json* present(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const json& required(const json& object, const char* key) {
  const json* value = present(object, key);
  if (!value) fail(key);
  return *value;
}

// One bad row rejects the whole list. An empty array is valid and gives an empty list.
std::vector<InsightsNameCount> nameCounts(const json& value, const char* key) {
  if (!value.is_array()) fail(key);
  std::vector<InsightsNameCount> rows;
  for (const json& row : value) {
    if (!row.is_object()) fail(key);
    rows.push_back({textValue(required(row, "name"), "name"), integer(required(row, "count"), "count")});
  }
  return rows;
}

json encodeNameCounts(const std::vector<InsightsNameCount>& rows) {
  json array = json::array();
  for (const auto& row : rows) {
    json object = json::object();
    object["name"] = row.name.toStdString();
    object["count"] = row.count;
    array.push_back(std::move(object));
  }
  return array;
}

}  // namespace

// A missing or null key leaves its field unset, which differs from an empty list: "topPeople": []
// gives a set field with no rows. Unknown keys are ignored. Fields fill a local value, so a throw
// partway leaves the caller with nothing half read.
InsightsData InsightsData::decode(const json& object) {
  if (!object.is_object()) fail("payload");
  InsightsData data;
  if (const json* v = present(object, "totalCount")) data.totalCount = integer(*v, "totalCount");
  if (const json* v = present(object, "thisWeekCount")) data.thisWeekCount = integer(*v, "thisWeekCount");
  if (const json* v = present(object, "thisMonthCount")) data.thisMonthCount = integer(*v, "thisMonthCount");
  if (const json* v = present(object, "typeBreakdown")) {
    if (!v->is_object()) fail("typeBreakdown");
    std::map<QString, qint64> breakdown;
    for (auto it = v->begin(); it != v->end(); ++it)
      breakdown[QString::fromStdString(it.key())] = integer(it.value(), "typeBreakdown");
    data.typeBreakdown = std::move(breakdown);
  }
  if (const json* v = present(object, "topCategories")) data.topCategories = nameCounts(*v, "topCategories");
  if (const json* v = present(object, "exploreCategories")) {
    if (!v->is_array()) fail("exploreCategories");
    std::vector<ExploreCategory> categories;
    for (const json& row : *v) {
      if (!row.is_object()) fail("exploreCategories");
      ExploreCategory category{
          textValue(required(row, "type"), "type"), integer(required(row, "count"), "count"), {}};
      // Each category must carry an examples array, though it may be empty; missing or null fails
      // the payload.
      const json& examples = required(row, "examples");
      if (!examples.is_array()) fail("examples");
      for (const json& example : examples) category.examples.push_back(textValue(example, "examples"));
      categories.push_back(std::move(category));
    }
    data.exploreCategories = std::move(categories);
  }
  if (const json* v = present(object, "topPeople")) data.topPeople = nameCounts(*v, "topPeople");
  if (const json* v = present(object, "topOrganizations"))
    data.topOrganizations = nameCounts(*v, "topOrganizations");
  if (const json* v = present(object, "topTopics")) data.topTopics = nameCounts(*v, "topTopics");
  if (const json* v = present(object, "cached")) {
    if (!v->is_boolean()) fail("cached");
    data.cached = v->get<bool>();
  }
  return data;
}

// Unset fields are left out, not written as null, so decoding the result gives unset fields again.
// Set but empty lists are written as empty arrays.
json InsightsData::encode() const {
  json object = json::object();
  if (totalCount) object["totalCount"] = *totalCount;
  if (thisWeekCount) object["thisWeekCount"] = *thisWeekCount;
  if (thisMonthCount) object["thisMonthCount"] = *thisMonthCount;
  if (typeBreakdown) {
    json breakdown = json::object();
    for (const auto& [type, count] : *typeBreakdown) breakdown[type.toStdString()] = count;
    object["typeBreakdown"] = std::move(breakdown);
  }
  if (topCategories) object["topCategories"] = encodeNameCounts(*topCategories);
  if (exploreCategories) {
    json array = json::array();
    for (const ExploreCategory& category : *exploreCategories) {
      json row = json::object();
      row["type"] = category.type.toStdString();
      row["count"] = category.count;
      json examples = json::array();
      for (const QString& example : category.examples) examples.push_back(example.toStdString());
      // Written even when empty, because decode requires the key in every row.
      row["examples"] = std::move(examples);
      array.push_back(std::move(row));
    }
    object["exploreCategories"] = std::move(array);
  }
  if (topPeople) object["topPeople"] = encodeNameCounts(*topPeople);
  if (topOrganizations) object["topOrganizations"] = encodeNameCounts(*topOrganizations);
  if (topTopics) object["topTopics"] = encodeNameCounts(*topTopics);
  if (cached) object["cached"] = *cached;
  return object;
}

// Groups the saves by exact category text, so "Music" and "music" become two categories. The hash
// gives each text's position in the vector, which keeps categories in order of first appearance
// until the sort.
std::vector<ExploreCategory> exploreCategoriesFromSaves(const BookmarkRows& saves) {
  std::vector<ExploreCategory> categories;
  QHash<QString, size_t> index;
  for (const Bookmark& save : saves) {
    if (!save.category || save.category->isEmpty() || *save.category == u"Other") continue;
    auto found = index.constFind(*save.category);
    if (found == index.constEnd()) {
      found = index.insert(*save.category, categories.size());
      categories.push_back({*save.category, 0, {}});
    }
    // Taken only after the possible push_back, which can move the vector's elements and would
    // leave an earlier reference dangling.
    ExploreCategory& category = categories[*found];
    ++category.count;
    // The count has already gone up, so five saves in a category give a count of 5 with three
    // examples.
    if (category.examples.size() >= 3) continue;
    const QString title = save.title.value_or(QString()).trimmed();
    QString example = title;
    // A generic title says little about the save, so the first 120 characters of its preview stand
    // in, or its source name when there is no preview.
    if (isGenericBookmarkTitle(title)) {
      const std::optional<QString> preview = save.previewText();
      example = preview ? preview->left(120) : QStringLiteral("Saved from ") + save.sourceName();
    }
    category.examples.push_back(example);
  }
  // The stable sort keeps ties in order of first appearance: Books 2, Music 5, Films 2 becomes
  // Music, Books, Films.
  std::stable_sort(categories.begin(), categories.end(),
                   [](const ExploreCategory& a, const ExploreCategory& b) { return a.count > b.count; });
  return categories;
}

// Keeps the incoming order, so a list sorted by count stays sorted.
std::vector<ExploreCategory> filterExploreCategories(const std::vector<ExploreCategory>& categories,
                                                     const QString& filter) {
  if (filter.isEmpty()) return categories;
  std::vector<ExploreCategory> kept;
  for (const ExploreCategory& category : categories)
    if (searchContains(category.type, filter)) kept.push_back(category);
  return kept;
}

}  // namespace mivo
