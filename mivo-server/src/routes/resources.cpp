/*
 * Groups the stored bookmarks into resources and serves them as summaries, paged items, the
 * bookmarks of one item and place pins. Nothing grouped is kept between requests: each of these
 * reads loads the bookmarks, groups them and drops the hidden groups before its own filtering and
 * paging. Hiding an item only writes a marker record that later reads consult. Insights take a
 * separate path that tallies bookmarks one by one but honour the same hidden ids.
 */
#include <algorithm>

#include "mivo_server/insights.hpp"
#include "mivo_server/resources.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/index.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/time.hpp"
#include "routes/media_sync_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::resources {
namespace {

using envelope::ServerApiError;
using nlohmann::json;
namespace res = mivo_server::resources;

// Upper bounds passed to the store for one request. Grouping and insights share the bookmark cap,
// so bookmarks beyond it count in neither.
constexpr std::uint64_t kBookmarkCap = 20000;
constexpr std::uint64_t kHiddenCap = 2000;
constexpr std::uint64_t kDefaultLimit = 20;
constexpr std::uint64_t kMaxLimit = 100;
constexpr std::size_t kMaxTypes = 20;
constexpr std::size_t kMaxIdChars = 80;
const std::string kHidden = "mivo.hiddenResources";

// Hidden ids name groups and not bookmarks, so they can be applied only after grouping.
std::vector<res::ResourceGroup> visible(const SqliteStore& store) {
  auto bookmarks = load_bookmarks(store);
  const auto hidden = hidden_ids(store);
  auto groups = res::group(bookmarks);
  res::drop_hidden(groups, hidden);
  return groups;
}

// Runs `work` over the visible groups on the pool and answers `key` mirrored.
template <class Work>
void answer_groups(const ExchangePtr& ex, Respond respond, const char* key, Work work) {
  // The work receives its own copy of the groups and may filter or sort them freely. The key is
  // held as a bare pointer until the answer is built, so it has to be a string literal or live as
  // long.
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, work = std::move(work)] { return work(visible(*store)); },
      [ex, key](json list) { return ex->ids.data_mirrored_status(200, key, std::move(list)); });
}

// A form-encoded key or value; bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view s) { return text::lossy_utf8(http::percent_decode(s, true)); }

}  // namespace

// Collects types from every type and types key, in order and without duplicates. The raw query is
// split at & and = before decoding, so an encoded & stays inside its value, while commas are split
// afterwards, so %2C separates too. For type=place&types=place%2Cbook, wire_type is given place,
// place and book, and the repeat is dropped.
std::vector<std::string> parse_types(std::string_view raw) {
  std::vector<std::string> types;
  while (!raw.empty()) {
    const auto amp = raw.find('&');
    const auto piece = raw.substr(0, amp);
    // Without the special case, npos + 1 wraps to 0, substr would return the same text again and
    // the loop would not end.
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const auto key = form_decode(piece.substr(0, eq));
    if (key != "type" && key != "types") continue;
    // A key without = has an empty value; the same wrap to 0 would otherwise make the key its own
    // value.
    const auto value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      auto type = res::wire_type(rest.substr(0, comma));
      if (!type.empty() && std::find(types.begin(), types.end(), type) == types.end())
        types.push_back(std::move(type));
      // Has to leave before remove_prefix, where npos + 1 would remove nothing and repeat the last
      // type forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // Cut after duplicates are gone, so repeats do not use up places; types past the twentieth are
  // ignored without an error.
  if (types.size() > kMaxTypes) types.resize(kMaxTypes);
  return types;
}

std::vector<json> load_bookmarks(const SqliteStore& store) {
  auto bookmarks = store.all_bookmarks(kBookmarkCap);
  const auto now = store.clock().now_iso8601();
  // Defaults go in before any grouping, with one time for the whole load. Entries that are not
  // objects are left as they are.
  for (auto& b : bookmarks)
    if (b.is_object()) mivo_server_store::shaping::ensure_preview_defaults(b, now);
  return bookmarks;
}

json library_insights(const SqliteStore& store, const std::vector<std::string>& hidden) {
  mivo_server::insights::Tally tally(store.clock().now_epoch());
  const auto now = store.clock().now_iso8601();
  // Bookmarks are visited one at a time instead of being loaded as a list, which keeps memory low
  // for large libraries. The defaults match those of load_bookmarks, so both paths see bookmarks
  // in the same form.
  store.visit_bookmarks(kBookmarkCap, [&tally, &now](json&& bookmark) {
    if (bookmark.is_object()) mivo_server_store::shaping::ensure_preview_defaults(bookmark, now);
    tally.add(bookmark);
  });
  return tally.finish(hidden);
}

std::vector<std::string> hidden_ids(const SqliteStore& store) {
  store::ListOptions options;
  options.limit = kHiddenCap;
  std::vector<std::string> ids;
  // Entries without a text documentId are skipped, so a malformed marker hides nothing and does
  // not fail the request.
  for (const auto& record : store.list_records(kHidden, options).items)
    if (record.is_object())
      if (const auto it = record.find("documentId"); it != record.end() && it->is_string())
        ids.push_back(it->get<std::string>());
  return ids;
}

void summary(const ExchangePtr& ex, Respond respond) {
  answer_groups(ex, std::move(respond), "summaries",
                [](const std::vector<res::ResourceGroup>& groups) { return res::summaries(groups); });
}

void items(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  const auto types = parse_types(ex->request.query);
  const auto limit = query_limit(query, kDefaultLimit, kMaxLimit, ZeroLimit::Fallback);
  const auto offset = query_offset(query, {"offset", "cursor"});
  answer_groups(ex, std::move(respond), "resources",
                [types, limit, offset](std::vector<res::ResourceGroup> groups) {
                  if (!types.empty())
                    std::erase_if(groups, [&](const res::ResourceGroup& g) {
                      return std::find(types.begin(), types.end(), g.wire_type) == types.end();
                    });
                  res::sort_items(groups);
                  json out = json::array();
                  // Comparing i - offset with the limit avoids the sum offset + limit, which could
                  // overflow for a huge offset. With 50 groups, offset 40 and limit 20, the
                  // entries 40 to 49 are returned; an offset past the end gives an empty list.
                  // Filtering and sorting come first, so offsets count matching groups in their
                  // final order.
                  for (std::uint64_t i = offset; i < groups.size() && i - offset < limit; ++i)
                    out.push_back(groups[i].item_value());
                  return out;
                });
}

void item_bookmarks(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  const auto limit = query_limit(query, kDefaultLimit, kMaxLimit, ZeroLimit::Fallback);
  const auto offset = query_offset(query, {"offset", "cursor"});
  // A blank value is treated as absent, so id= falls back to type and name.
  const auto field = [&](const char* key) -> std::optional<std::string> {
    const auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    const auto v = text::trim(it->second);
    return v.empty() ? std::nullopt : std::optional<std::string>(v);
  };
  const auto id = field("id"), type = field("type"), name = field("name");
  // Guarantees that type and name are both set whenever id is not, which the lookup below relies
  // on when it dereferences them.
  if (!id && (!type || !name))
    return respond(
        ServerApiError(ex->ids, 400, "invalid_request", "type and name are required").to_response());
  answer_groups(
      ex, std::move(respond), "bookmarks",
      [id, type, name, limit, offset](const std::vector<res::ResourceGroup>& groups) {
        const res::ResourceGroup* found = nullptr;
        for (const auto& g : groups) {
          // An id decides alone, and type and name are then ignored. Otherwise the type is
          // compared in wire form and the name without regard to case, and the first match wins.
          if (id ? g.id == *id
                 : g.wire_type == res::wire_type(*type) && mivo_server_store::index::to_lower(g.name) ==
                                                               mivo_server_store::index::to_lower(*name)) {
            found = &g;
            break;
          }
        }
        // An unknown or hidden item is answered with an empty list, not with a 404.
        json out = json::array();
        if (found)
          for (std::uint64_t i = offset; i < found->bookmarks.size() && i - offset < limit; ++i)
            out.push_back(found->bookmarks[i]);
        return out;
      });
}

void hide_item(const ExchangePtr& ex, Respond respond) {
  const std::string id(text::trim(ex->params.at("id")));
  // The length is counted in characters, not bytes, so non-ASCII ids get the same room.
  if (id.empty() || text::char_count(id) > kMaxIdChars)
    return respond(
        ServerApiError(ex->ids, 400, "invalid_request", "resource item id is required").to_response());
  // The marker is stored under the item's own id, so hiding an item again addresses the same
  // record. Whether such a group exists is not checked, and the bookmarks stay untouched.
  const json body = {{"id", id}, {"data", {{"id", id}, {"hiddenAt", ex->state->clock->now_iso8601()}}}};
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, body] { return store->upsert_record(kHidden, body); },
      [ex, id](const json&) {
        return ex->ids.raw(200, {{"success", true}, {"data", {{"id", id}, {"deleted", true}}}});
      });
}

void place_pins(const ExchangePtr& ex, Respond respond) {
  const auto limit = query_limit(ex->query(), kDefaultLimit, kMaxLimit, ZeroLimit::Fallback);
  answer_groups(ex, std::move(respond), "places", [limit](std::vector<res::ResourceGroup> groups) {
    std::erase_if(groups, [](const res::ResourceGroup& g) { return g.wire_type != "place"; });
    res::sort_items(groups);
    json out = json::array();
    // Takes the first entries after sorting; this route has no offset.
    for (std::size_t i = 0; i < groups.size() && i < limit; ++i)
      out.push_back(res::place_pin_json(groups[i]));
    return out;
  });
}

void insights(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store] { return library_insights(*store, hidden_ids(*store)); },
      [ex](json value) { return ex->ids.raw(200, std::move(value)); });
}

}  // namespace mivo_server::routes::resources

namespace mivo_server::routes {

void add_resource_routes(RouteTable& t) {
  using namespace resources;
  t.add("GET", "/resources/summary", summary);
  t.add("GET", "/resources/items", items);
  t.add("GET", "/resources/items/bookmarks", item_bookmarks);
  t.add("DELETE", "/resources/items/:id", hide_item);
  t.add("GET", "/places/pins", place_pins);
  t.add("GET", "/insights", insights);
}

}  // namespace mivo_server::routes
