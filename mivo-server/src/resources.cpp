#include "mivo_server/resources.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "mivo_server/ask.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server_store/index.hpp"

namespace mivo_server::resources {
namespace {

using nlohmann::json;

// Replaces every Unicode white-space character and every '-' with '_'.
std::string underscore_separators(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t n = 1;  // the length of the next UTF-8 character
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    const auto ch = s.substr(0, n);
    out += ch == "-" || text::trim(ch).empty() ? std::string_view("_") : ch;
    s.remove_prefix(n);
  }
  return out;
}

std::string collapse_underscores(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '_' || out.empty() || out.back() != '_') out += c;
  return out;
}

const std::string* string_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> trimmed_member(const json& object, const char* key) {
  if (const auto* s = string_member(object, key)) {
    const auto t = text::trim(*s);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

json id_list(const std::vector<json>& bookmarks, std::size_t limit) {
  json ids = json::array();
  for (std::size_t i = 0; i < bookmarks.size() && i < limit; ++i)
    if (bookmarks[i].is_object())
      if (const auto it = bookmarks[i].find("id"); it != bookmarks[i].end()) ids.push_back(*it);
  return ids;
}

}  // namespace

std::string normalized_key(std::string_view label) {
  return collapse_underscores(underscore_separators(mivo_server_store::index::to_lower(text::trim(label))));
}

std::string wire_type(std::string_view label) {
  static const std::unordered_map<std::string, std::string> table = {{"tv", "tv_show"},
                                                                     {"show", "tv_show"},
                                                                     {"series", "tv_show"},
                                                                     {"tv_show", "tv_show"},
                                                                     {"film", "movie"},
                                                                     {"video", "youtube_video"},
                                                                     {"youtube_video", "youtube_video"},
                                                                     {"youtube", "youtube_channel"},
                                                                     {"channel", "youtube_channel"},
                                                                     {"channels", "youtube_channel"},
                                                                     {"youtube_channel", "youtube_channel"},
                                                                     {"youtube_channels", "youtube_channel"},
                                                                     {"song", "song"},
                                                                     {"songs", "song"},
                                                                     {"music", "song"},
                                                                     {"audio", "song"},
                                                                     {"track", "song"},
                                                                     {"spotify", "song"},
                                                                     {"link", "link"},
                                                                     {"links", "link"},
                                                                     {"web", "link"},
                                                                     {"website", "link"},
                                                                     {"websites", "link"},
                                                                     {"place", "place"},
                                                                     {"places", "place"},
                                                                     {"location", "place"},
                                                                     {"locations", "place"}};
  auto key = normalized_key(label);
  const auto it = table.find(key);
  return it == table.end() ? key : it->second;
}

std::string collection_type(std::string_view label) {
  static const std::unordered_map<std::string, std::string> table = {{"tv", "TV Show"},
                                                                     {"show", "TV Show"},
                                                                     {"series", "TV Show"},
                                                                     {"tv_show", "TV Show"},
                                                                     {"film", "Movie"},
                                                                     {"movie", "Movie"},
                                                                     {"book", "Book"},
                                                                     {"books", "Book"},
                                                                     {"song", "Song"},
                                                                     {"songs", "Song"},
                                                                     {"music", "Song"},
                                                                     {"audio", "Song"},
                                                                     {"track", "Song"},
                                                                     {"spotify", "Song"},
                                                                     {"link", "Website"},
                                                                     {"web", "Website"},
                                                                     {"website", "Website"},
                                                                     {"app", "App"},
                                                                     {"apps", "App"},
                                                                     {"application", "App"},
                                                                     {"doc", "Documentary"},
                                                                     {"documentary", "Documentary"},
                                                                     {"place", "Location"},
                                                                     {"places", "Location"},
                                                                     {"location", "Location"},
                                                                     {"course", "Course"},
                                                                     {"courses", "Course"},
                                                                     {"tutorial", "Course"},
                                                                     {"tutorials", "Course"},
                                                                     {"recipe", "Recipe"},
                                                                     {"recipes", "Recipe"},
                                                                     {"product", "Product"},
                                                                     {"products", "Product"},
                                                                     {"channel", "YouTube Channel"},
                                                                     {"channels", "YouTube Channel"},
                                                                     {"youtube_channel", "YouTube Channel"},
                                                                     {"youtube_channels", "YouTube Channel"}};
  const auto it = table.find(normalized_key(label));
  return it == table.end() ? std::string(text::trim(label)) : it->second;
}

std::string stable_projection_id(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i == 0) {
      out = parts[0];
      continue;
    }
    std::string slug;
    bool separated = false;
    for (char c : mivo_server_store::index::to_lower(text::trim(parts[i]))) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        if (separated && !slug.empty()) slug += '-';
        slug += c;
        separated = false;
      } else {
        separated = true;
      }
    }
    out += ':' + (slug.empty() ? std::string("unknown") : slug);
  }
  return out;
}

std::optional<std::string> saved_at(const json& bookmark) {
  for (const char* key : {"sortAt", "savedAt", "createdAt"})
    if (auto v = trimmed_member(bookmark, key)) return v;
  return std::nullopt;
}

std::vector<ResourceGroup> group(const std::vector<json>& bookmarks) {
  std::unordered_map<std::string, std::size_t> index;
  std::vector<ResourceGroup> groups;
  for (const auto& bookmark : bookmarks) {
    if (!bookmark.is_object()) continue;
    const auto list = bookmark.find("resources");
    if (list == bookmark.end() || !list->is_array()) continue;
    const auto when = saved_at(bookmark);
    std::vector<std::string> seen;
    for (const auto& entry : *list) {
      const auto name = trimmed_member(entry, "name");
      if (!name) continue;
      const auto type_text = trimmed_member(entry, "type").value_or("unknown");
      const auto wire = wire_type(type_text);
      auto key = wire + ":" + mivo_server_store::index::to_lower(*name);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      auto [it, fresh] = index.try_emplace(std::move(key), groups.size());
      if (fresh) {
        ResourceGroup g;
        g.wire_type = wire;
        g.type_text = type_text;
        groups.push_back(std::move(g));
      }
      auto& g = groups[it->second];
      g.bookmarks.push_back(bookmark);
      g.name = *name;
      if (!g.search_query) g.search_query = trimmed_member(entry, "searchQuery");
      if (!g.evidence) g.evidence = trimmed_member(entry, "evidence");
      if (!g.url) g.url = trimmed_member(entry, "url");
      if (!g.host) g.host = trimmed_member(entry, "host");
      if (when) {
        if (!g.latest_saved_at) g.latest_saved_at = when;
        g.earliest_saved_at = when;
      }
    }
  }
  // The id follows the name the group ends with.
  for (auto& g : groups) g.id = stable_projection_id({"resource", g.wire_type, g.name});
  return groups;
}

json summaries(const std::vector<ResourceGroup>& groups) {
  struct Entry {
    std::string type;
    std::uint64_t count = 0;
    std::vector<std::string> examples;
    std::optional<std::string> latest;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& g : groups) {
    auto [it, fresh] = index.try_emplace(g.wire_type, entries.size());
    if (fresh) entries.push_back({g.wire_type, 0, {}, std::nullopt});
    auto& e = entries[it->second];
    ++e.count;
    if (e.examples.size() < 3) e.examples.push_back(g.name);
    if (g.latest_saved_at && (!e.latest || *g.latest_saved_at > *e.latest)) e.latest = g.latest_saved_at;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.count != b.count ? a.count > b.count : a.type < b.type;
  });
  json out = json::array();
  for (const auto& e : entries)
    out.push_back(
        {{"type", e.type}, {"count", e.count}, {"examples", e.examples}, {"lastSeenAt", opt(e.latest)}});
  return out;
}

void sort_items(std::vector<ResourceGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const ResourceGroup& a, const ResourceGroup& b) {
    if (a.latest_saved_at.has_value() != b.latest_saved_at.has_value()) return a.latest_saved_at.has_value();
    if (a.latest_saved_at && *a.latest_saved_at != *b.latest_saved_at)
      return *a.latest_saved_at > *b.latest_saved_at;
    if (a.bookmarks.size() != b.bookmarks.size()) return a.bookmarks.size() > b.bookmarks.size();
    return mivo_server_store::index::to_lower(a.name) < mivo_server_store::index::to_lower(b.name);
  });
}

json ResourceGroup::item_value() const {
  const json& first = bookmarks.front();
  json examples = json::array();
  for (std::size_t i = 0; i < bookmarks.size() && i < 3; ++i) examples.push_back(bookmarks[i]);
  json source_url = opt(url);
  if (!url && first.is_object()) {
    const auto it = first.contains("sourcePermalinkUrl") ? first.find("sourcePermalinkUrl")
                                                         : first.find("sourceOriginalSharedUrl");
    source_url = it != first.end() && it->is_string() ? *it : json(nullptr);
  }
  const auto* thumb = string_member(first, "thumbnailUrl");
  json first_id = first.is_object() && first.contains("id") ? first["id"] : json(nullptr);
  json item = {{"id", id},
               {"name", name},
               {"type", wire_type},
               {"count", bookmarks.size()},
               {"mentionCount", bookmarks.size()},
               {"bookmarkIds", id_list(bookmarks, 20)},
               {"sourceBookmarkIds", id_list(bookmarks, 20)},
               {"examples", std::move(examples)},
               {"searchQuery", opt(search_query)},
               {"overview", opt(evidence)},
               {"thumbnailUrl", thumb ? json(*thumb) : json(nullptr)},
               {"host", opt(host)},
               {"sourceBookmarkId", std::move(first_id)},
               {"sourceBookmarkTitle", ask::display_title(first)},
               {"sourceUrl", std::move(source_url)},
               {"lastSeenAt", opt(latest_saved_at)},
               {"lastSavedAt", opt(latest_saved_at)},
               {"firstSavedAt", opt(earliest_saved_at)}};
  for (const char* key : {"subtitle",    "imageUrl",    "posterUrl",        "albumArtUrl",
                          "coverUrl",    "year",        "tmdbId",           "tmdbMediaType",
                          "backdropUrl", "genres",      "releaseDate",      "firstAirDate",
                          "runtime",     "voteAverage", "voteCount",        "popularity",
                          "tagline",     "status",      "originalLanguage", "productionCompanies",
                          "networks",    "ingredients", "instructions",     "tips"})
    item[key] = nullptr;
  return item;
}

namespace {

// The first coordinates among the group's saves: a "location" object (also under "details") with
// numeric "latitude" and "longitude".
std::optional<std::pair<double, double>> place_coordinates(const ResourceGroup& g) {
  for (const json& b : g.bookmarks) {
    if (!b.is_object()) continue;
    const json* location = nullptr;
    if (const auto it = b.find("location"); it != b.end()) {
      location = &*it;
    } else if (const auto d = b.find("details"); d != b.end() && d->is_object()) {
      if (const auto l = d->find("location"); l != d->end()) location = &*l;
    }
    if (!location || !location->is_object()) continue;
    const auto lat = location->find("latitude");
    const auto lon = location->find("longitude");
    if (lat != location->end() && lon != location->end() && lat->is_number() && lon->is_number())
      return std::pair{lat->get<double>(), lon->get<double>()};
  }
  return std::nullopt;
}

}  // namespace

json place_pin_json(const ResourceGroup& g) {
  const auto at = place_coordinates(g);
  return {{"id", g.id},
          {"name", g.name},
          {"count", g.bookmarks.size()},
          {"latitude", at ? json(at->first) : json(nullptr)},
          {"longitude", at ? json(at->second) : json(nullptr)},
          {"sourceBookmarkIds", id_list(g.bookmarks, g.bookmarks.size())},
          {"lastSeenAt", opt(g.latest_saved_at)}};
}

void drop_hidden(std::vector<ResourceGroup>& groups, const std::vector<std::string>& hidden) {
  if (hidden.empty()) return;
  std::erase_if(groups, [&](const ResourceGroup& g) {
    return std::find(hidden.begin(), hidden.end(), g.id) != hidden.end();
  });
}

}  // namespace mivo_server::resources
