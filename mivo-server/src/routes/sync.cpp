/*
 * Lets clients follow the library in two steps: watch tells them that something changed, changes
 * gives them what. watch compares the client's generation with the counter that change_notifier
 * bumps after successful writes, and answers at once or parks the request until a bump or a
 * time-out. changes reads from the store what is newer than a given time and returns the point to
 * go on from as "nextSince". The two share no position: generations serve only watch, times only
 * changes.
 */
#include <atomic>
#include <chrono>

#include "mivo_server/text.hpp"
#include "mivo_server/timers.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/shaping.hpp"
#include "routes/media_sync_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::sync {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

constexpr std::uint64_t kDefaultLimit = 200;
constexpr std::uint64_t kMaxLimit = 500;
constexpr std::uint64_t kDefaultWaitMs = 15000;
// Together with kDefaultWaitMs, which is also the longest wait, this bounds "timeoutMs": 5 becomes
// 100 and 60000 becomes 15000.
constexpr std::uint64_t kMinWaitMs = 100;

std::optional<std::string> value_of(const std::map<std::string, std::string>& query, const char* key) {
  const auto it = query.find(key);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// Moves the elements out, so the vector's values must not be used afterwards.
json list(std::vector<json>& values) {
  json out = json::array();
  for (auto& v : values) out.push_back(std::move(v));
  return out;
}

// A live bookmark in the form the bookmark list answers with, so a client keeps one reader of it;
// a deleted one as it is stored (its id and "deletedAt" say what went).
json bookmark_list(std::vector<json>& values, const std::string& now) {
  for (auto& v : values) {
    const auto deleted = v.is_object() ? v.find("deletedAt") : v.end();
    if (v.is_object() && (deleted == v.end() || deleted->is_null()))
      v = mivo_server_store::shaping::normalize_bookmark_for_read(std::move(v), now);
  }
  return list(values);
}

}  // namespace

void changes(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  std::int64_t since = 0;
  // A missing or empty "since" starts from 0, and so does a negative one: "-5" becomes 0. Text
  // that is not a number is refused, not taken as 0, which would send everything again.
  if (const auto s = value_of(query, "since"); s && !s->empty()) {
    const auto parsed = text::parse_signed(*s, INT64_MIN, INT64_MAX);
    if (!parsed)
      return respond(
          ServerApiError(ex->ids, 400, "invalid_request", "since must be epoch milliseconds").to_response());
    since = std::max<std::int64_t>(*parsed, 0);
  }
  const std::uint64_t limit = query_limit(query, kDefaultLimit, kMaxLimit);
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, since, limit] { return store->changes_since(since, limit); },
      [ex](store::ChangeSet set) {
        json body = {{"data",
                      {{"bookmarks", bookmark_list(set.bookmarks, ex->state->clock->now_iso8601())},
                       {"days", list(set.days)},
                       {"items", list(set.day_items)},
                       {"records", list(set.records)},
                       {"customCollections", list(set.custom_collections)},
                       {"customCollectionItems", list(set.collection_items)},
                       {"mediaObjects", list(set.media_objects)}}},
                     {"nextSince", set.next_since}};
        ex->ids.stamp(body);
        return envelope::json_response(ex->ids, 200, body);
      });
}

void watch(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  auto changes = ex->state->changes;
  const auto seen = changes->current();
  std::optional<std::uint64_t> given;
  // A generation that does not parse counts as not given. The client then gets the current one at
  // once, with "changed" false, and can send it with its next call.
  if (const auto g = value_of(query, "generation")) given = text::parse_unsigned(*g, UINT64_MAX);
  std::uint64_t wait_ms = kDefaultWaitMs;
  if (const auto t = value_of(query, "timeoutMs"))
    if (const auto parsed = text::parse_unsigned(*t, UINT64_MAX)) wait_ms = *parsed;
  wait_ms = std::clamp(wait_ms, kMinWaitMs, kDefaultWaitMs);

  const auto answer = [ex](bool changed, std::uint64_t generation) {
    return ex->ids.data({{"changed", changed}, {"generation", generation}});
  };
  if (!given) return respond(answer(false, seen));
  // Any difference counts, not only a smaller number: a client holding 9 while the counter stands
  // at 3 is told at once and takes up the new number.
  if (*given != seen) return respond(answer(true, seen));

  // Wait for the next bump or the time-out, whichever comes first; no thread waits.
  struct Wait {
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> ticket{0};
    std::shared_ptr<timers::Timers::Handle> timer;
  };
  auto wait = std::make_shared<Wait>();
  auto finish = std::make_shared<std::function<void(bool)>>(
      [wait, changes, answer, respond = std::move(respond)](bool changed) {
        // The time-out and the bump may both get here; exchange lets only the first through, so
        // respond is called once.
        if (wait->done.exchange(true)) return;
        respond(answer(changed, changes->current()));
      });
  // The timer is set before the wait is registered, so the bump's callback finds a handle to
  // cancel. Each side cancels the other, so that neither stays pending after the answer.
  wait->timer = ex->state->timers->after(std::chrono::milliseconds(wait_ms), [wait, changes, finish] {
    changes->cancel(wait->ticket.load());
    (*finish)(false);
  });
  // Waits from seen, the value compared above, and not from a fresh reading, which could skip a
  // bump made in between.
  wait->ticket = changes->wait_next(seen, [wait, finish](std::uint64_t) {
    if (wait->timer) wait->timer->cancel();
    (*finish)(true);
  });
}

}  // namespace mivo_server::routes::sync

namespace mivo_server::routes {

void add_sync_routes(RouteTable& t) {
  using namespace sync;
  t.add("GET", "/sync/changes", changes);
  t.add("GET", "/sync/watch", watch);
}

}  // namespace mivo_server::routes
