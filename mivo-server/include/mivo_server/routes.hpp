// Application state, the per-request exchange, the router under /v2 and the
// request helpers shared by every route module.
//
// AppState is built once at start-up, completed by the binding step and then
// shared read-only (std::shared_ptr<const AppState>) by every thread; its
// services do their own locking. A handler gets its Exchange and a Respond
// callback; it must call Respond exactly once, from any thread. Store work
// runs on the blocking pool through store_call, never on an I/O thread;
// full-text searches run on their own smaller pool through search_call, so
// they never queue ahead of short store work. Store operations named
// "at_once" never wait and may run on the I/O thread (a short list page or
// search); the route falls back to the pools when they did not run. Calls to outside services (the
// model's answers to Ask and plans through model_call, lookups, the day's sentence) run on one
// bounded libcurl-multi driver (model_calls) and wait on no thread; the embeddings' drains run
// on the separate, bounded outside pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_base/mutex.hpp"
#include "mivo_server/ai_chat.hpp"
#include "mivo_server/auth.hpp"
#include "mivo_server/blocking_pool.hpp"
#include "mivo_server/config.hpp"
#include "mivo_server/envelope.hpp"
#include "mivo_server/http.hpp"
#include "mivo_server/metrics.hpp"
#include "mivo_server/store.hpp"

namespace mivo_server_store::store {
class ServerStore;
}
namespace mivo_embed {
class Embedder;
class EmbeddingQueue;
}  // namespace mivo_embed
namespace mivo_server::backup {
class BackupService;
}
namespace mivo_server::timers {
class Timers;
}
namespace mivo_server::routes::media {
struct UploadSlots;
}
namespace mivo_server::routes::smart_import {
class RunSlots;
}

namespace mivo_server::routes {
class InlineShare;

// The last daily-discovery sentence and the UTC day number it was made for.
struct DailyConnection {
  mivo_base::Mutex mutex;
  std::optional<std::pair<std::uint64_t, std::string>> value GUARDED_BY(mutex);
};

// Outside calls in flight at once; one more is refused with 503 "self_hosted_busy". Each holds a
// socket, no thread; the count fits within the open files kept beside the connections.
constexpr std::size_t kOutsideCalls = 64;
// Threads of the outside pool, for blocking work beside the store (the embeddings' model load and drains).
constexpr std::size_t kOutsideThreads = 32;
// Searches running at once; more wait in the search pool's queue. As many as the store lets long
// reads hold read connections, so a running search never waits for one.
constexpr std::size_t kSearchCalls = 3;

struct AppState {
  std::optional<std::string> fingerprint;
  std::shared_ptr<const SqliteStore> store;
  // The wall clock every route reads its time from: the store's, so both stamp with one clock.
  std::shared_ptr<const mivo_server_store::time::Clock> clock;
  std::shared_ptr<const config::ServerConfig> config;
  std::shared_ptr<auth::AuthThrottle> auth_throttle;
  std::shared_ptr<auth::AuthThrottle> pairing_throttle;
  std::shared_ptr<metrics::ServerMetrics> metrics;
  std::shared_ptr<DailyConnection> daily_connection;
  std::shared_ptr<metrics::ChangeGeneration> changes;
  std::optional<std::uint16_t> bound_port;
  std::shared_ptr<BlockingPool> blocking;   // store work only
  std::shared_ptr<BlockingPool> searching;  // full-text searches only
  // The I/O threads' time for searches run at once.
  std::shared_ptr<InlineShare> inline_searches;
  // Blocking work that may take long beside the store (embedding drains); full at kOutsideThreads.
  std::shared_ptr<BlockingPool> outside;
  // Outside calls (the model's answers, lookups), waited for on no thread; full at kOutsideCalls,
  // never queues.
  std::shared_ptr<ai::ModelCalls> model_calls;
  // Present only with embeddings on; holds the embedder.
  std::shared_ptr<mivo_embed::EmbeddingQueue> embedding_queue;
  std::shared_ptr<backup::BackupService> backup;  // present exactly when a backup dir is configured
  std::shared_ptr<media::UploadSlots> uploads;    // the uploads streaming now
  std::shared_ptr<timers::Timers> timers;         // delayed callbacks (sync watch time-outs)
  // Caps the yt-dlp runs of smart import.
  std::shared_ptr<smart_import::RunSlots> ytdlp_runs;

  // A state over the open store library; the blocking pool is created here.
  static AppState with_sqlite(std::shared_ptr<mivo_server_store::store::ServerStore> library,
                              std::shared_ptr<const config::ServerConfig> config);
  // A state over a store (none: routes that need none, in tests), with the store's clock (without a
  // store, the system clock).
  static AppState with_store(std::shared_ptr<const SqliteStore> store,
                             std::shared_ptr<const config::ServerConfig> config);
  // This state with a new embedding queue over its store and the embedder (any earlier queue dropped);
  // the queue's pause after a failed model load reads the state's clock.
  AppState with_embedder(std::shared_ptr<mivo_embed::Embedder> embedder) &&;
};

struct Exchange {
  std::shared_ptr<const AppState> state;
  http::Request request;
  std::string path;  // request path without the /v2 prefix, "/" when empty
  std::map<std::string, std::string> params;
  envelope::RequestIds ids;
  std::optional<auth::Credential> credential;

  bool caller_is_mac() const {
    return credential && std::holds_alternative<auth::MacCredential>(*credential);
  }
  // The decoded query parameters (the last value of a repeated name wins).
  std::map<std::string, std::string> query() const;
};

using ExchangePtr = std::shared_ptr<Exchange>;
using Respond = std::function<void(http::Response)>;
using Handler = std::function<void(const ExchangePtr&, Respond)>;

// The route table: exact segment matching, ":name" captures one non-empty
// segment, "*rest" the remainder; a literal beats a capture in the same place.
class RouteTable {
 public:
  struct Match {
    const std::map<std::string, Handler>* methods;
    std::string pattern;
    std::map<std::string, std::string> params;
  };
  void add(std::string_view method, std::string_view pattern, Handler handler);
  std::optional<Match> find(std::string_view path) const;

 private:
  struct Route {
    std::string pattern;
    std::vector<std::string> segments;
    std::map<std::string, Handler> methods;
    bool rest;  // a "*rest" segment: the route matches deeper paths too
  };
  std::vector<Route> routes_;
};

class Router {
 public:
  explicit Router(std::shared_ptr<const AppState> state);
  // Largest body the route of this request accepts.
  std::uint64_t body_limit(std::string_view method, std::string_view path) const;
  // Where the body of a route that streams its body goes (the request's head
  // only is known yet); nothing for routes that take their body whole.
  std::shared_ptr<http::BodySink> body_sink(const http::Request& head) const;
  // Runs the middleware chain and the handler; `respond` is called once.
  void handle(http::Request request, Respond respond) const;
  // Runs the guard's checks on a request head before its body is read:
  // `respond` gets status 100 when the body may be read, else the refusal.
  void authorize(http::Request head, Respond respond) const;
  // Status of an authorize answer that lets the body be read.
  static constexpr unsigned kAdmitted = 100;
  // Largest body a route open without a bearer token takes whole.
  static constexpr std::uint64_t kUnauthenticatedBodyLimit = 16ull * 1024;
  const RouteTable& table() const { return table_; }
  const std::shared_ptr<const AppState>& state() const { return state_; }

 private:
  // The request's ids, with the state's clock for the Date header.
  envelope::RequestIds ids_of(const http::Request& request) const;
  static Handler make_chain(const RouteTable* table);

  std::shared_ptr<const AppState> state_;
  RouteTable table_;
  Handler chain_;  // change_notifier, request_guard, the route
};

std::shared_ptr<const Router> router(AppState state);

// The fallback: 404 "self_hosted_unsupported".
http::Response unsupported(const envelope::RequestIds& ids);

// The middleware chain pieces, in the order a request meets them.
void count_requests(const ExchangePtr& ex, Respond respond, const Handler& next);
void change_notifier(const ExchangePtr& ex, Respond respond, const Handler& next);
void request_guard(const ExchangePtr& ex, Respond respond, const Handler& next);

// Request helpers.
struct ListQuery {
  std::optional<std::string> cursor;
  std::uint64_t limit = 50;
  std::map<std::string, std::string> filters;
};
ListQuery list_query(const std::map<std::string, std::string>& params);
// Values a request body's objects and arrays may hold in all: a parsed value takes tens of times
// the bytes of its text ("{}," is three bytes), so the body's size alone does not bound its memory.
inline constexpr std::size_t kMaxBodyValues = 200000;
// 400 "invalid_request" for a body nesting objects and arrays deeper than the request bound, or
// holding more than kMaxBodyValues values; checked before any parse, on every route that reads a
// JSON body.
std::optional<envelope::ServerApiError> refuse_deep_body(const envelope::RequestIds& ids,
                                                         std::string_view body);
// The unsigned decimal (one leading '+' allowed) named `name`; nothing when absent or malformed.
std::optional<std::uint64_t> query_unsigned(const std::map<std::string, std::string>& query,
                                            std::string_view name);
// How a "limit" of 0 reads.
enum class ZeroLimit { One, Fallback };
// The "limit" parameter, at most `max`: `fallback` when absent or malformed, 0 as `zero` says.
std::uint64_t query_limit(const std::map<std::string, std::string>& query, std::uint64_t fallback,
                          std::uint64_t max, ZeroLimit zero = ZeroLimit::One);
// The first of `names` present in the query as an offset; 0 when none is, or it is malformed.
std::uint64_t query_offset(const std::map<std::string, std::string>& query,
                           std::initializer_list<std::string_view> names = {"offset"});
// The body as a JSON object; an empty body is {}.
[[nodiscard]] std::variant<nlohmann::json, envelope::ServerApiError> json_object(
    const envelope::RequestIds& ids, std::string_view body);
std::optional<std::string> idempotency_key(const http::Request& request);
std::string base_url_with_authority(const config::ServerConfig& config, const http::Request& request,
                                    std::optional<std::string_view> authority);
envelope::ServerApiError from_store(const envelope::RequestIds& ids, const store::StoreServiceError& error);

// Writes one line naming the request and the failure, and answers 500 "internal_error" through
// `respond` unless `answered` says the request was answered already.
void answer_failure(std::string_view method, std::string_view path, std::string_view why,
                    std::atomic<bool>& answered, const Respond& respond);

// Runs `step(respond)`, a request's continuation on a pool thread: whatever escapes it is logged and
// answered 500 "internal_error" (unless the step answered before it threw), so a worker thread never
// swallows a request.
template <class Step>
void continue_request(const Exchange& ex, const Respond& respond, Step&& step) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Respond once = [answered, respond](http::Response r) {
    if (!answered->exchange(true)) respond(std::move(r));
  };
  try {
    std::forward<Step>(step)(std::move(once));
  } catch (const std::exception& e) {
    answer_failure(ex.request.method, ex.request.path, e.what(), *answered, respond);
  } catch (...) {
    answer_failure(ex.request.method, ex.request.path, "unknown exception", *answered, respond);
  }
}

// Runs `work` on `pool`; `then(value, respond)` goes on from there (a step of a longer chain). A
// StoreServiceError becomes its ServerApiError, a failed task 500 "storage_failure", an exception
// from `then` 500 "internal_error".
template <class Work, class Then>
void store_step_on(BlockingPool& pool, const ExchangePtr& ex, Respond respond, Work work, Then then) {
  using T = ResultOf<Work>;
  pool.run(std::move(work), [ex, respond = std::move(respond),
                             then = std::move(then)](Outcome<T> outcome) mutable {
    if (auto* value = std::get_if<0>(&outcome)) {
      continue_request(*ex, respond, [&](Respond&& reply) { then(std::move(*value), std::move(reply)); });
    } else if (auto* error = std::get_if<1>(&outcome)) {
      respond(from_store(ex->ids, *error).to_response());
    } else {
      respond(envelope::ServerApiError(ex->ids, 500, "storage_failure",
                                       "storage task failed: " + std::get<2>(outcome).description)
                  .to_response());
    }
  });
}

// Runs `work` on the blocking pool; `then(value, respond)` goes on from there (as store_step_on).
template <class Work, class Then>
void store_step(const ExchangePtr& ex, Respond respond, Work work, Then then) {
  store_step_on(*ex->state->blocking, ex, std::move(respond), std::move(work), std::move(then));
}

// Runs `work` on the blocking pool; `then` turns its value into the answer, errors as store_step.
template <class Work, class Then>
void store_call(const ExchangePtr& ex, Respond respond, Work work, Then then) {
  store_step(ex, std::move(respond), std::move(work),
             [then = std::move(then)](auto&& value, const Respond& reply) mutable {
               reply(then(std::forward<decltype(value)>(value)));
             });
}

// As store_call, for work whose time goes into full-text searches: runs on the search pool.
template <class Work, class Then>
void search_call(const ExchangePtr& ex, Respond respond, Work work, Then then) {
  store_step_on(*ex->state->searching, ex, std::move(respond), std::move(work),
                [then = std::move(then)](auto&& value, const Respond& reply) mutable {
                  reply(then(std::forward<decltype(value)>(value)));
                });
}

// The answer when every outside-call slot is taken.
envelope::ServerApiError outside_busy(const envelope::RequestIds& ids);

// Asks the configured model at `url` without holding a thread while it answers;
// `then(outcome, respond)` goes on from there on the model calls' thread, so it must hand store
// work to the blocking pool. Every slot taken answers 503 "self_hosted_busy", an exception from
// `then` 500 "internal_error".
template <class Then>
void model_call(const ExchangePtr& ex, Respond respond, const std::string& url,
                const std::vector<ai::ChatTurn>& messages, Then then) {
  ai::ChatOptions options;
  options.bearer = ex->state->config->bridge_bearer_for(url);
  auto shared = std::make_shared<Respond>(std::move(respond));
  const bool started = ex->state->model_calls->chat_completion(
      url, ex->state->config->ai_model, messages, options,
      [ex, shared, then = std::move(then)](std::variant<ai::Completion, ai::AiError> outcome) mutable {
        continue_request(*ex, *shared, [&](Respond reply) { then(std::move(outcome), std::move(reply)); });
      });
  if (!started) (*shared)(outside_busy(ex->ids).to_response());
}

}  // namespace mivo_server::routes
