#include "mivo_server/insights.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "mivo_server/ask.hpp"
#include "mivo_server/resources.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server_store/time.hpp"

namespace mivo_server::insights {
namespace {

using nlohmann::json;
namespace t = mivo_server_store::time;

constexpr double kDay = 86400;
constexpr double kWeekWindow = 604800;
constexpr double kMonthWindow = 2592000;
constexpr double kVelocityWindow = 2419200;

double two_decimals(double v) { return std::round(v * 100) / 100; }

std::optional<double> save_time(const json& bookmark) {
  const auto text = resources::saved_at(bookmark);
  return text ? t::parse_iso8601(*text) : std::nullopt;
}

std::optional<std::string> trimmed_string(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const auto v = text::trim(it->get_ref<const std::string&>());
  return v.empty() ? std::nullopt : std::optional<std::string>(v);
}

json name_counts(const Ranked& ranked) {
  json out = json::array();
  for (const auto& [name, count] : ranked) out.push_back({{"name", name}, {"count", count}});
  return out;
}

Ranked top_field(const std::vector<json>& bookmarks, const char* key, std::size_t n) {
  std::map<std::string, std::uint64_t> counts;
  for (const auto& b : bookmarks)
    if (auto v = trimmed_string(b, key)) ++counts[*v];
  return rank(counts, n);
}

Ranked top_entities(const std::vector<json>& bookmarks, const char* kind) {
  std::map<std::string, std::uint64_t> counts;
  for (const auto& b : bookmarks) {
    if (!b.is_object()) continue;
    const auto entities = b.find("entities");
    if (entities == b.end() || !entities->is_object()) continue;
    const auto list = entities->find(kind);
    if (list == entities->end() || !list->is_array()) continue;
    std::set<std::string> taken;
    for (const auto& e : *list) {
      if (!e.is_string()) continue;
      std::string name(text::trim(e.get_ref<const std::string&>()));
      if (!name.empty() && taken.insert(name).second) ++counts[name];
    }
  }
  return rank(counts, 100);
}

std::optional<std::string> location_name(const json& bookmark) {
  if (!bookmark.is_object()) return std::nullopt;
  const json* location = nullptr;
  if (const auto it = bookmark.find("location"); it != bookmark.end()) {
    location = &*it;
  } else if (const auto d = bookmark.find("details"); d != bookmark.end() && d->is_object()) {
    if (const auto l = d->find("location"); l != d->end()) location = &*l;
  }
  if (!location || !location->is_object()) return std::nullopt;
  for (const char* key : {"placeName", "city", "name"})
    if (auto v = trimmed_string(*location, key)) return v;
  return std::nullopt;
}

}  // namespace

Ranked rank(const std::map<std::string, std::uint64_t>& counts, std::size_t n) {
  Ranked out(counts.begin(), counts.end());  // already in name order
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (out.size() > n) out.resize(n);
  return out;
}

std::optional<std::string> day_key(double epoch_seconds) {
  const auto text = t::format_iso8601(epoch_seconds);
  if (text.size() < 10) return std::nullopt;
  return text.substr(0, 10);
}

json insights(const std::vector<json>& bookmarks, const std::vector<std::string>& hidden, double now) {
  auto groups = resources::group(bookmarks);
  resources::drop_hidden(groups, hidden);

  std::vector<std::optional<double>> times;
  times.reserve(bookmarks.size());
  for (const auto& b : bookmarks) times.push_back(save_time(b));
  const auto count_since = [&](double window) {
    std::uint64_t n = 0;
    for (const auto& when : times)
      if (when && *when >= now - window) ++n;
    return n;
  };

  // Active days of the month window, ascending.
  std::map<std::string, std::uint64_t> per_day;
  for (const auto& when : times)
    if (when && *when >= now - kMonthWindow)
      if (auto key = day_key(*when)) ++per_day[*key];

  std::uint64_t longest = 0, run = 0;
  std::optional<double> previous;
  for (const auto& [day, count] : per_day) {
    const auto midnight = t::parse_iso8601(day + "T00:00:00.000Z");
    if (!midnight) continue;
    run = previous && std::fabs(*midnight - *previous - kDay) < 1 ? run + 1 : 1;
    previous = midnight;
    longest = std::max(longest, run);
  }
  double rem = std::fmod(now, kDay);
  if (rem < 0) rem += kDay;
  std::uint64_t current = 0;
  for (double day = now - rem;; day -= kDay) {
    const auto key = day_key(day);
    if (!key || !per_day.count(*key)) break;
    ++current;
  }
  std::uint64_t active_total = 0;
  json daily = json::array();
  for (const auto& [day, count] : per_day) {
    active_total += count;
    daily.push_back({{"date", day}, {"count", count}});
  }
  const double avg =
      per_day.empty() ? 0.0
                      : two_decimals(static_cast<double>(active_total) / static_cast<double>(per_day.size()));

  json type_breakdown = json::object();
  for (const auto& [type, count] : top_field(bookmarks, "type", 10)) type_breakdown[type] = count;

  // Resources: the ten largest visible groups by their raw type label.
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> top;
  top.reserve(groups.size());
  for (const auto& g : groups) top.emplace_back(g.name, g.type_text, g.bookmarks.size());
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
    return std::get<2>(a) != std::get<2>(b) ? std::get<2>(a) > std::get<2>(b)
                                            : std::get<0>(a) < std::get<0>(b);
  });
  if (top.size() > 10) top.resize(10);
  json top_resources = json::array();
  for (const auto& [name, type, count] : top)
    top_resources.push_back({{"name", name}, {"type", type}, {"count", count}});

  std::map<std::string, std::uint64_t> locations;
  for (const auto& b : bookmarks)
    if (auto name = location_name(b)) ++locations[*name];

  std::map<std::string, std::uint64_t> categories;
  std::map<std::string, std::vector<std::string>> category_examples;
  for (const auto& b : bookmarks)
    if (auto category = trimmed_string(b, "category")) {
      ++categories[*category];
      auto& examples = category_examples[*category];
      if (examples.size() < 3) examples.push_back(ask::display_title(b));
    }
  json explore = json::array();
  for (const auto& [name, count] : rank(categories, 8))
    explore.push_back({{"type", name}, {"count", count}, {"examples", category_examples[name]}});

  std::map<std::string, std::uint64_t> collections;
  std::map<std::string, std::vector<std::string>> collection_examples;
  for (const auto& g : groups) {
    const auto label = resources::collection_type(g.type_text);
    if (label.empty()) continue;
    ++collections[label];
    auto& examples = collection_examples[label];
    if (examples.size() < 3) examples.push_back(g.name);
  }
  json resource_collections = json::array();
  for (const auto& [name, count] : rank(collections, 16))
    resource_collections.push_back(
        {{"type", name}, {"count", count}, {"examples", collection_examples[name]}});

  std::uint64_t morning = 0, afternoon = 0, evening = 0, night = 0;
  for (const auto& when : times) {
    if (!when) continue;
    double second = std::fmod(*when, kDay);
    if (second < 0) second += kDay;
    const auto hour = static_cast<int>(second / 3600);
    if (hour >= 5 && hour <= 11)
      ++morning;
    else if (hour >= 12 && hour <= 16)
      ++afternoon;
    else if (hour >= 17 && hour <= 21)
      ++evening;
    else
      ++night;
  }

  return {
      {"totalCount", bookmarks.size()},
      {"thisWeekCount", count_since(kWeekWindow)},
      {"thisMonthCount", count_since(kMonthWindow)},
      {"typeBreakdown", std::move(type_breakdown)},
      {"topCategories", name_counts(top_field(bookmarks, "category", 5))},
      {"topResources", std::move(top_resources)},
      {"topLocations", name_counts(rank(locations, 10))},
      {"exploreCategories", std::move(explore)},
      {"resourceCollections", std::move(resource_collections)},
      {"dailyActivity", std::move(daily)},
      {"currentStreak", current},
      {"longestStreak", longest},
      {"avgPerDay", avg},
      {"cached", false},
      {"topPeople", name_counts(top_entities(bookmarks, "people"))},
      {"topOrganizations", name_counts(top_entities(bookmarks, "organizations"))},
      {"topPlaces", name_counts(top_entities(bookmarks, "places"))},
      {"topTopics", name_counts(top_entities(bookmarks, "topics"))},
      {"timeOfDay", {{"morning", morning}, {"afternoon", afternoon}, {"evening", evening}, {"night", night}}},
      {"velocity", two_decimals(static_cast<double>(count_since(kVelocityWindow)) / 4)},
      {"velocityTrend", "stable"},
      {"bursts", json::array()},
      {"dormantCategories", json::array()}};
}

json profile_hints(const json& insights) {
  const auto copy = [&](const char* key) {
    return insights.is_object() && insights.contains(key) ? insights[key] : json(0);
  };
  const auto first = [&](const char* key, std::size_t n) {
    json out = json::array();
    if (insights.is_object())
      if (const auto it = insights.find(key); it != insights.end() && it->is_array())
        for (std::size_t i = 0; i < it->size() && i < n; ++i) out.push_back((*it)[i]);
    return out;
  };
  return {{"totalCount", copy("totalCount")},
          {"thisWeekCount", copy("thisWeekCount")},
          {"topCategories", first("topCategories", 8)},
          {"topResources", first("topResources", 12)},
          {"topPeople", first("topPeople", 8)},
          {"topOrganizations", first("topOrganizations", 8)},
          {"topPlaces", first("topPlaces", 8)},
          {"topTopics", first("topTopics", 8)},
          {"resourceCollections", first("resourceCollections", 8)}};
}

}  // namespace mivo_server::insights
