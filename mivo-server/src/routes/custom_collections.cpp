/*
 * Serves the custom collection routes by turning each request into one store call and its result
 * into a JSON answer. A handler first reads what it needs from the path, query and body, then
 * gives store_call two closures: the first talks to the store, the second builds the response.
 * Requests that fail a check are answered at once and never reach the store. The two list routes
 * share the paging helpers, and the item routes share one path pattern whose last segment picks
 * the action.
 */
#include "routes/library_routes.hpp"
#include "routes/record_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::custom_collections {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

// {"data": {<key>: the page's items}, "paging": {"nextCursor": the store's cursor or null}}.
http::Response paged(const ExchangePtr& ex, const char* key, store::Page page) {
  // The cursor sits beside "data", not in it, so the body is built and stamped here instead of
  // through ids.data.
  json body{{"data", {{key, std::move(page.items)}}},
            {"paging", {{"nextCursor", page.next_cursor ? json(*page.next_cursor) : json(nullptr)}}}};
  ex->ids.stamp(body);
  return envelope::json_response(ex->ids, 200, body);
}

// The page's limit, and the cursor of the page it follows.
store::ListOptions list_options(const ExchangePtr& ex) {
  const ListQuery query = list_query(ex->query());
  store::ListOptions options;
  options.limit = query.limit;
  options.cursor = query.cursor;
  return options;
}

// A signed 64-bit integer member, as an expected version; anything else means no check.
std::optional<std::uint64_t> expected_version(const json& body) {
  const auto it = body.find("expectedVersion");
  // The string "3" and the float 3.0 both fail this test and so ask for no version check.
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // INT64_MAX itself is kept; 9223372036854775808, one more, counts as no expected version.
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return v;
  }
  const auto v = it->get<std::int64_t>();
  // A negative version never matches a stored one; it is kept out of the unsigned range as a mismatch.
  if (v < 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

void list(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, options = list_options(ex)] { return store->list_custom_collections(options); },
      [ex](store::Page page) { return paged(ex, "collections", std::move(page)); });
}

void create(const ExchangePtr& ex, Respond respond) {
  // body_object gets respond so that it can send its own refusal; an empty result therefore needs
  // no answer here.
  auto body = body_object(ex, respond);
  if (!body) return;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, body = std::move(*body), key = idempotency_key(ex->request)] {
        return store->create_custom_collection(body, key);
      },
      [ex](json collection) {
        return ex->ids.data_status(201, json{{"collection", std::move(collection)}});
      });
}

void remove(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, id = ex->params.at("id")] { return store->delete_custom_collection(id); },
      [ex](std::optional<json> deleted) {
        if (!deleted) return ServerApiError(ex->ids, 404, "not_found", "Collection not found").to_response();
        return ex->ids.data(std::move(*deleted));
      });
}

void get_action(const ExchangePtr& ex, Respond respond) {
  // The route matches any last segment, so other actions have to be refused here, before the store
  // is asked.
  if (ex->params.at("action") != "items") return respond(unsupported(ex->ids));
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, id = ex->params.at("id"), options = list_options(ex)] {
        return store->list_custom_collection_items(id, options);
      },
      [ex](store::Page page) { return paged(ex, "items", std::move(page)); });
}

void post_action(const ExchangePtr& ex, Respond respond) {
  if (ex->params.at("action") != "items:add") return respond(unsupported(ex->ids));
  auto body = body_object(ex, respond);
  if (!body) return;
  const json* list = nullptr;
  // The first name that holds an array wins: with bookmarkIds null and itemIds ["a"], the list is
  // ["a"]. The pointer leads into body, which has to live until the ids are copied out.
  for (const char* name : {"bookmarkIds", "itemIds"})
    if (const auto it = body->find(name); !list && it != body->end() && it->is_array()) list = &*it;
  if (!list)
    return respond(
        ServerApiError(ex->ids, 400, "invalid_request", "bookmarkIds must be an array of ids").to_response());
  // Elements that are not strings are passed over: ["a", 5] gives one id.
  std::vector<std::string> ids;
  for (const auto& id : *list)
    if (id.is_string()) ids.push_back(id.get<std::string>());
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, id = ex->params.at("id"), ids = std::move(ids), version = expected_version(*body)] {
        return store->add_custom_collection_items(id, ids, version);
      },
      [ex](json mutation) { return ex->ids.data(std::move(mutation)); });
}

}  // namespace mivo_server::routes::custom_collections

namespace mivo_server::routes {

void add_custom_collection_routes(RouteTable& t) {
  using namespace custom_collections;
  t.add("GET", "/custom-collections", list);
  t.add("POST", "/custom-collections", create);
  t.add("DELETE", "/custom-collections/:id", remove);
  t.add("GET", "/custom-collections/:id/:action", get_action);
  t.add("POST", "/custom-collections/:id/:action", post_action);
}

}  // namespace mivo_server::routes
