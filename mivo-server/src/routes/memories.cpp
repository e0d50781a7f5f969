/*
 * Serves the /mivo-memory routes, which list stored memories, delete all of them or delete one by
 * id. Each handler takes what it needs from the exchange, then gives store_call one lambda that
 * does the store work and another that turns its result into the response. Listing and bulk
 * deletion read through the same capped helper, while the text and DTO helpers work on a single
 * record's JSON.
 */
#include "mivo_server/memories.hpp"
#include "mivo_server/ask.hpp"
#include "mivo_server/text.hpp"
#include "routes/chat_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::memories {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

const std::string kMemories(mivo_server::memories::kCollection);
constexpr std::uint64_t kListed = 500;

// Sets no cursor, so each call starts again at the first page and asks for at most kListed
// records.
std::vector<json> listing(const SqliteStore& store) {
  store::ListOptions options;
  options.limit = kListed;
  return store.list_records(kMemories, options).items;
}

}  // namespace

// Tries the keys in order, so "content" wins over "memory" and "text"; nullopt when none yields
// text.
std::optional<std::string> memory_text(const json& record) {
  const json* data = ask::member(record, "data");
  if (!data) return std::nullopt;
  for (const char* key : {"content", "memory", "text"})
    if (auto t = ask::trimmed_text(ask::member(*data, key))) return t;
  return std::nullopt;
}

json memory_dto(const json& record) {
  json out = json::object();
  if (record.is_object())
    if (const auto data = record.find("data"); data != record.end()) {
      // Data that is present but not an object gives an empty object, without even an id.
      if (!data->is_object()) return json::object();
      out = *data;
    }
  const json id = record.is_object() && record.contains("documentId") ? record["documentId"] : json(nullptr);
  // Written after the copy of data, so the record's documentId replaces any "id" held there, with
  // null if the record has none.
  out["id"] = id;
  out["memoryId"] = id;
  // Timestamps inside data win; the record's own only fill gaps.
  for (const char* key : {"createdAt", "updatedAt"})
    if (!out.contains(key) && record.is_object() && record.contains(key)) out[key] = record[key];
  if (!out.contains("category")) out["category"] = nullptr;
  return out;
}

void list(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  const std::uint64_t limit = query_limit(query, 50, 100, ZeroLimit::Fallback);
  const std::uint64_t offset = query_offset(query);
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store] { return listing(*store); },
      [ex, limit, offset](std::vector<json> records) {
        json out = json::array();
        // Offset 40 and limit 50 over 70 records give indexes 40 to 69. Comparing i - offset
        // avoids the overflow that offset + limit could have with a huge offset.
        for (std::uint64_t i = offset; i < records.size() && i - offset < limit; ++i)
          out.push_back(memory_dto(records[i]));
        return ex->ids.data_mirrored_status(200, "memories", std::move(out));
      });
}

void forget_all(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store] {
        // Listing pages until a round deletes nothing, so every memory goes, however many there are.
        std::uint64_t deleted = 0;
        while (true) {
          const auto records = listing(*store);
          std::uint64_t round = 0;
          for (const auto& record : records) {
            const auto id = record.find("documentId");
            if (id != record.end() && id->is_string() &&
                store->delete_record(kMemories, id->get<std::string>()))
              ++round;
          }
          deleted += round;
          // With 1200 deletable records the rounds remove 500, 500 and 200, and the short page
          // ends the loop. The zero check stops a full page of undeletable records from repeating
          // forever.
          if (round == 0 || records.size() < kListed) return deleted;
        }
      },
      [ex](std::uint64_t deleted) {
        return ex->ids.raw(200, json{{"data", {{"success", true}, {"deletedCount", deleted}}},
                                     {"success", true},
                                     {"deletedCount", deleted}});
      });
}

void forget_one(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  const std::string id = ex->params.at("id");
  store_call(
      ex, std::move(respond), [store, id] { return store->delete_record(kMemories, id); },
      [ex, id](bool deleted) {
        if (!deleted) return ServerApiError(ex->ids, 404, "not_found", "Memory not found").to_response();
        return ex->ids.raw(
            200, json{{"data", {{"id", id}, {"deleted", true}, {"success", true}}}, {"success", true}});
      });
}

}  // namespace mivo_server::routes::memories

namespace mivo_server::routes {

void add_memory_routes(RouteTable& t) {
  using namespace memories;
  t.add("GET", "/mivo-memory", list);
  t.add("DELETE", "/mivo-memory", forget_all);
  t.add("DELETE", "/mivo-memory/:id", forget_one);
}

}  // namespace mivo_server::routes
