/*
 * Serves the day dump routes: days named by a YYYY-MM-DD key, each with a list of items. Handlers
 * check the key from the path first, then the body, and only then queue a store call whose
 * closures hold copies of what they need. capture takes its key from the body instead, or from the
 * clock, and stores one item or a batch depending on whether the body has an items array.
 */
#include "mivo_server/util.hpp"
#include "routes/record_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::day_dumps {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

http::Response bad_key(const ExchangePtr& ex) {
  return ServerApiError(ex->ids, 400, "invalid_request", "dayKey must be formatted YYYY-MM-DD").to_response();
}
http::Response day_not_found(const ExchangePtr& ex) {
  return ServerApiError(ex->ids, 404, "not_found", "Day dump day was not found").to_response();
}
http::Response item_not_found(const ExchangePtr& ex) {
  return ServerApiError(ex->ids, 404, "not_found", "Day dump entry was not found").to_response();
}

// The path's day key when it passes the check; otherwise the refusal is sent.
std::optional<std::string> day_key(const ExchangePtr& ex, const Respond& respond) {
  // An empty return means the refusal has gone out through respond, so callers must return without
  // answering again.
  const std::string& key = ex->params.at("day_key");
  if (check_day_key(key)) return key;
  respond(bad_key(ex));
  return std::nullopt;
}

std::string timezone_of(const json& body) {
  const auto tz = body.find("timezone");
  return tz != body.end() && tz->is_string() ? tz->get<std::string>() : "UTC";
}

// Answers the patched day, or 404 when there is no live day.
void update(const ExchangePtr& ex, Respond respond, std::string key, json patch) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, key = std::move(key), patch = std::move(patch)] { return store->update_day(key, patch); },
      [ex](std::optional<json> day) { return day ? ex->ids.data(std::move(*day)) : day_not_found(ex); });
}

http::Response item_list(const ExchangePtr& ex, json items) {
  // The items appear under "data" and again at the top level. Braced initializers are evaluated
  // left to right, so the first copy is complete before the second entry moves items away.
  json body{{"data", {{"items", items}}}, {"items", std::move(items)}};
  ex->ids.stamp(body);
  return envelope::json_response(ex->ids, 200, body);
}

}  // namespace

bool check_day_key(std::string_view key) {
  // The size test comes first because the other two index into the key. "2025-3-9" has eight
  // characters and stops here.
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return false;
  // These are the positions other than the dashes; "2025-0a-01" fails at index 6.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (key[i] < '0' || key[i] > '9') return false;
  return true;
}

void list_days(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  const auto q = list_query(ex->query());
  store_call(
      ex, std::move(respond),
      [store, options = store::ListOptions{q.cursor, q.limit, q.filters}] {
        // The counts are read in the same pool job as the page, one extra store call per day: a
        // page of 20 days costs 21 calls.
        auto page = store->list_days(options);
        for (auto& day : page.items) {
          // A day without a string key is still returned, only without itemCount.
          if (!day.is_object() || !day.contains("dayKey") || !day["dayKey"].is_string()) continue;
          try {
            // The count is the length of the day's item list. Only a StoreServiceError is
            // absorbed; another exception ends the whole listing.
            day["itemCount"] = store->list_day_items(day["dayKey"].get<std::string>()).size();
          } catch (const store::StoreServiceError&) {
            // A failed count leaves the day without one.
          }
        }
        return page;
      },
      [ex](store::Page page) {
        json days(std::move(page.items));
        json body{{"data", {{"items", days}}},
                  {"items", days},
                  {"paging", {{"nextCursor", page.next_cursor ? json(*page.next_cursor) : json(nullptr)}}}};
        ex->ids.stamp(body);
        return envelope::json_response(ex->ids, 200, body);
      });
}

void get_day(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, key = *key] { return store->get_day(key); },
      [ex](std::optional<json> day) { return day ? ex->ids.data(std::move(*day)) : day_not_found(ex); });
}

// Unlike get_day this has no 404 branch: the store call returns a day outright, and the body is
// needed just for its timezone.
void ensure_day(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto body = body_object(ex, respond);
  if (!body) return;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, key = *key, tz = timezone_of(*body)] { return store->ensure_day(key, tz); },
      [ex](json day) { return ex->ids.data(std::move(day)); });
}

void patch_day(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto body = body_object(ex, respond);
  if (!body) return;
  update(ex, std::move(respond), std::move(*key), std::move(*body));
}

void archive_day(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  // One clock reading serves both stamps, so archivedAt and updatedAt are equal. Archiving is an
  // ordinary patch and answers 404 for an unknown day like patch_day.
  const auto now = ex->state->clock->now_iso8601();
  update(ex, std::move(respond), std::move(*key),
         json{{"status", "archived"}, {"archivedAt", now}, {"updatedAt", now}});
}

void delete_day(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto store = ex->state->store;
  // The store reports only whether it deleted something, so the key is captured a second time to
  // be echoed in the answer.
  store_call(
      ex, std::move(respond), [store, key = *key] { return store->delete_day(key); },
      [ex, key = *key](bool deleted) {
        return deleted ? ex->ids.data(json{{"dayKey", key}, {"deleted", true}}) : day_not_found(ex);
      });
}

void list_items(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, key = *key] { return store->list_day_items(key); },
      [ex](std::vector<json> items) { return item_list(ex, json(std::move(items))); });
}

void add_item(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto body = body_object(ex, respond);
  if (!body) return;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, key = *key, item = std::move(*body), idem = idempotency_key(ex->request)] {
        return store->create_day_item(key, item, idem);
      },
      [ex](json item) { return ex->ids.data_status(201, std::move(item)); });
}

void patch_item(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto body = body_object(ex, respond);
  if (!body) return;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, key = *key, id = ex->params.at("item_id"), patch = std::move(*body)] {
        return store->update_day_item(key, id, patch);
      },
      [ex](std::optional<json> item) { return item ? ex->ids.data(std::move(*item)) : item_not_found(ex); });
}

void delete_item(const ExchangePtr& ex, Respond respond) {
  auto key = day_key(ex, respond);
  if (!key) return;
  auto store = ex->state->store;
  const std::string id = ex->params.at("item_id");
  store_call(
      ex, std::move(respond), [store, key = *key, id] { return store->delete_day_item(key, id); },
      [ex, key = *key, id](bool deleted) {
        return deleted ? ex->ids.data(json{{"dayKey", key}, {"itemId", id}, {"deleted", true}})
                       : item_not_found(ex);
      });
}

void capture(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  const auto given = body->find("dayKey");
  // A string dayKey is used as given and may fail the check below: "2025-3-9" is refused. A value
  // of another type, such as 20250309, counts as absent and the clock's day is used.
  const std::string key = given != body->end() && given->is_string()
                              ? given->get<std::string>()
                              : util::day_key(ex->state->clock->unix_millis());
  if (!check_day_key(key)) return respond(bad_key(ex));
  auto store = ex->state->store;
  auto idem = idempotency_key(ex->request);
  const auto items = body->find("items");
  // Without an items array the whole body is the item: {"text": "x"} is stored as one. An items
  // value that is not an array takes this path too.
  if (items == body->end() || !items->is_array()) {
    store_call(
        ex, std::move(respond),
        [store, key, item = std::move(*body), idem] { return store->create_day_item(key, item, idem); },
        [ex](json item) { return ex->ids.data_status(201, std::move(item)); });
    return;
  }
  // All or nothing: a failing element (one that is not an object, say) leaves nothing stored.
  store_call(
      ex, std::move(respond),
      [store, key, tz = timezone_of(*body), elements = items->get<std::vector<json>>(), idem] {
        // The batch's own result is not used; the day is read back afterwards so that the answer
        // shows what is stored.
        store->create_day_items(key, tz, elements, idem);
        json day = store->get_day(key).value_or(json{{"dayKey", key}});
        auto all = store->list_day_items(key);
        // These are all the day's items, not just the new ones: adding 2 to a day with 3 answers
        // 5.
        if (day.is_object()) day["items"] = std::move(all);
        return day;
      },
      [ex](json day) { return ex->ids.data_status(201, std::move(day)); });
}

}  // namespace mivo_server::routes::day_dumps

namespace mivo_server::routes {

void add_day_dump_routes(RouteTable& t) {
  using namespace day_dumps;
  // Listing, patching and deleting work under both spellings; the other routes exist under one of
  // them only.
  for (const auto* p : {"/day-dump", "/day-dumps"}) t.add("GET", p, list_days);
  t.add("POST", "/day-dump", capture);
  for (const auto* p : {"/day-dump/:day_key", "/day-dumps/:day_key"}) {
    t.add("PATCH", p, patch_day);
    t.add("DELETE", p, delete_day);
  }
  t.add("POST", "/day-dump/:day_key/archive", archive_day);
  t.add("GET", "/day-dumps/:day_key", get_day);
  t.add("POST", "/day-dumps/:day_key/ensure", ensure_day);
  t.add("GET", "/day-dumps/:day_key/items", list_items);
  t.add("POST", "/day-dumps/:day_key/items", add_item);
  t.add("PATCH", "/day-dumps/:day_key/items/:item_id", patch_item);
  t.add("DELETE", "/day-dumps/:day_key/items/:item_id", delete_item);
}

}  // namespace mivo_server::routes
