#include "mivo_server/insights.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "mivo_server/ask.hpp"
#include "mivo_server/resources.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server_store/index.hpp"
#include "mivo_server_store/time.hpp"

namespace mivo_server::insights {
namespace {

using nlohmann::json;
namespace t = mivo_server_store::time;

constexpr double kDay = 86400;
constexpr double kWeekWindow = 604800;
constexpr double kMonthWindow = 2592000;
constexpr double kVelocityWindow = 2419200;
constexpr std::size_t kExamples = 3;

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

const char* const kEntityKeys[Tally::kEntityKinds] = {"people", "organizations", "places", "topics"};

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

Tally::Tally(double now) : now_(now) {}

void Tally::add(const json& bookmark) {
  ++total_;
  add_resources(bookmark);
  if (const auto when = save_time(bookmark)) {
    if (*when >= now_ - kWeekWindow) ++week_;
    if (*when >= now_ - kMonthWindow) {
      ++month_;
      if (auto key = day_key(*when)) ++per_day_[*key];
    }
    if (*when >= now_ - kVelocityWindow) ++velocity_;
    double second = std::fmod(*when, kDay);
    if (second < 0) second += kDay;
    const auto hour = static_cast<int>(second / 3600);
    if (hour >= 5 && hour <= 11)
      ++morning_;
    else if (hour >= 12 && hour <= 16)
      ++afternoon_;
    else if (hour >= 17 && hour <= 21)
      ++evening_;
    else
      ++night_;
  }
  if (auto type = trimmed_string(bookmark, "type")) ++types_[*type];
  if (auto name = location_name(bookmark)) ++locations_[*name];
  if (auto category = trimmed_string(bookmark, "category")) {
    ++categories_[*category];
    auto& examples = category_examples_[*category];
    if (examples.size() < kExamples) examples.push_back(ask::display_title(bookmark));
  }
  if (!bookmark.is_object()) return;
  const auto entities = bookmark.find("entities");
  if (entities == bookmark.end() || !entities->is_object()) return;
  for (std::size_t kind = 0; kind < kEntityKinds; ++kind) {
    const auto list = entities->find(kEntityKeys[kind]);
    if (list == entities->end() || !list->is_array()) continue;
    std::set<std::string> taken;
    for (const auto& e : *list) {
      if (!e.is_string()) continue;
      std::string name(text::trim(e.get_ref<const std::string&>()));
      if (!name.empty() && taken.insert(name).second) ++entities_[kind][name];
    }
  }
}

// As resources::group(), keeping of each group only what the answer reads.
void Tally::add_resources(const json& bookmark) {
  if (!bookmark.is_object()) return;
  const auto list = bookmark.find("resources");
  if (list == bookmark.end() || !list->is_array()) return;
  std::vector<std::string> seen;
  for (const auto& entry : *list) {
    const auto name = trimmed_string(entry, "name");
    if (!name) continue;
    const auto type_text = trimmed_string(entry, "type").value_or("unknown");
    const auto wire = resources::wire_type(type_text);
    auto key = wire + ":" + mivo_server_store::index::to_lower(*name);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    auto [it, fresh] = group_index_.try_emplace(std::move(key), groups_.size());
    if (fresh) groups_.push_back({wire, type_text, {}, 0});
    auto& g = groups_[it->second];
    g.name = *name;
    ++g.saves;
  }
}

json Tally::finish(const std::vector<std::string>& hidden) const {
  // The visible groups, each with the id of the name it ends with.
  std::vector<const Group*> groups;
  groups.reserve(groups_.size());
  for (const auto& g : groups_) {
    const auto id = resources::stable_projection_id({"resource", g.wire_type, g.name});
    if (std::find(hidden.begin(), hidden.end(), id) == hidden.end()) groups.push_back(&g);
  }

  // Active days of the month window, ascending.
  std::uint64_t longest = 0, run = 0;
  std::optional<double> previous;
  for (const auto& [day, count] : per_day_) {
    const auto midnight = t::parse_iso8601(day + "T00:00:00.000Z");
    if (!midnight) continue;
    run = previous && std::fabs(*midnight - *previous - kDay) < 1 ? run + 1 : 1;
    previous = midnight;
    longest = std::max(longest, run);
  }
  double rem = std::fmod(now_, kDay);
  if (rem < 0) rem += kDay;
  std::uint64_t current = 0;
  for (double day = now_ - rem;; day -= kDay) {
    const auto key = day_key(day);
    if (!key || !per_day_.count(*key)) break;
    ++current;
  }
  std::uint64_t active_total = 0;
  json daily = json::array();
  for (const auto& [day, count] : per_day_) {
    active_total += count;
    daily.push_back({{"date", day}, {"count", count}});
  }
  const double avg =
      per_day_.empty()
          ? 0.0
          : two_decimals(static_cast<double>(active_total) / static_cast<double>(per_day_.size()));

  json type_breakdown = json::object();
  for (const auto& [type, count] : rank(types_, 10)) type_breakdown[type] = count;

  // Resources: the ten largest visible groups by their raw type label.
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> top;
  top.reserve(groups.size());
  for (const Group* g : groups) top.emplace_back(g->name, g->type_text, g->saves);
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
    return std::get<2>(a) != std::get<2>(b) ? std::get<2>(a) > std::get<2>(b)
                                            : std::get<0>(a) < std::get<0>(b);
  });
  if (top.size() > 10) top.resize(10);
  json top_resources = json::array();
  for (const auto& [name, type, count] : top)
    top_resources.push_back({{"name", name}, {"type", type}, {"count", count}});

  json explore = json::array();
  for (const auto& [name, count] : rank(categories_, 8))
    explore.push_back({{"type", name}, {"count", count}, {"examples", category_examples_.at(name)}});

  std::map<std::string, std::uint64_t> collections;
  std::map<std::string, std::vector<std::string>> collection_examples;
  for (const Group* g : groups) {
    const auto label = resources::collection_type(g->type_text);
    if (label.empty()) continue;
    ++collections[label];
    auto& examples = collection_examples[label];
    if (examples.size() < kExamples) examples.push_back(g->name);
  }
  json resource_collections = json::array();
  for (const auto& [name, count] : rank(collections, 16))
    resource_collections.push_back(
        {{"type", name}, {"count", count}, {"examples", collection_examples[name]}});

  const auto top_entities = [this](std::size_t kind) { return name_counts(rank(entities_[kind], 100)); };
  return {{"totalCount", total_},
          {"thisWeekCount", week_},
          {"thisMonthCount", month_},
          {"typeBreakdown", std::move(type_breakdown)},
          {"topCategories", name_counts(rank(categories_, 5))},
          {"topResources", std::move(top_resources)},
          {"topLocations", name_counts(rank(locations_, 10))},
          {"exploreCategories", std::move(explore)},
          {"resourceCollections", std::move(resource_collections)},
          {"dailyActivity", std::move(daily)},
          {"currentStreak", current},
          {"longestStreak", longest},
          {"avgPerDay", avg},
          {"cached", false},
          {"topPeople", top_entities(0)},
          {"topOrganizations", top_entities(1)},
          {"topPlaces", top_entities(2)},
          {"topTopics", top_entities(3)},
          {"timeOfDay",
           {{"morning", morning_}, {"afternoon", afternoon_}, {"evening", evening_}, {"night", night_}}},
          {"velocity", two_decimals(static_cast<double>(velocity_) / 4)},
          {"velocityTrend", "stable"},
          {"bursts", json::array()},
          {"dormantCategories", json::array()}};
}

json insights(const std::vector<json>& bookmarks, const std::vector<std::string>& hidden, double now) {
  Tally tally(now);
  for (const auto& b : bookmarks) tally.add(b);
  return tally.finish(hidden);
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
