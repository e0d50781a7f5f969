/*
 * Builds the state that route handlers share, and holds the helpers they use to read a request and
 * shape refusals. Exchange::query turns the query text into a decoded map, which query_limit,
 * query_offset and list_query then read. A body goes through json_object, which checks its depth
 * and value count before parsing. Refusals come back as ServerApiError values, so the caller
 * decides when to answer.
 */
#include "mivo_server/inline_share.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/timers.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/json_depth.hpp"
#include "routes/library_routes.hpp"
#include "routes/media_sync_routes.hpp"

namespace mivo_server::routes {

// The clock must be taken from the store before the pointer is moved into the state, and the
// metrics need that clock for their time string, so these steps keep their order. A null store
// falls back to the system clock.
AppState AppState::with_store(std::shared_ptr<const SqliteStore> store,
                              std::shared_ptr<const config::ServerConfig> config) {
  AppState s;
  s.clock = store ? store->library()->clock() : mivo_server_store::time::system_clock();
  s.store = std::move(store);
  s.config = std::move(config);
  s.auth_throttle = auth::AuthThrottle::for_auth();
  s.pairing_throttle = auth::AuthThrottle::for_pairing();
  s.daily_connection = std::make_shared<DailyConnection>();
  s.changes = std::make_shared<metrics::ChangeGeneration>();
  s.metrics = std::make_shared<metrics::ServerMetrics>(s.clock->now_iso8601());
  s.blocking = std::make_shared<BlockingPool>();
  s.outside = std::make_shared<BlockingPool>(kOutsideThreads);
  s.model_calls = std::make_shared<ai::ModelCalls>(kOutsideCalls);
  s.searching = std::make_shared<BlockingPool>(kSearchCalls);
  s.inline_searches = std::make_shared<InlineShare>();
  s.uploads = std::make_shared<media::UploadSlots>();
  s.timers = std::make_shared<timers::Timers>();
  s.ytdlp_runs = std::make_shared<smart_import::RunSlots>(smart_import::kMaxConcurrentRuns);
  return s;
}

// Splits before decoding, so an encoded %26 or %3D stays inside its value. "a=b=c" gives a the
// value "b=c", a bare "a" gives an empty value, empty pairs are skipped, and a repeated name keeps
// its last value.
std::map<std::string, std::string> Exchange::query() const {
  std::map<std::string, std::string> out;
  std::string_view q = request.query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const auto pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const auto value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    // A value written as a signed number ("limit=+7") keeps its sign; elsewhere '+' is a space.
    const bool signed_number = value.size() > 1 && value[0] == '+' &&
                               value.find_first_not_of("0123456789", 1) == std::string_view::npos;
    out[http::percent_decode(pair.substr(0, eq), true)] =
        signed_number ? std::string(value) : http::percent_decode(value, true);
  }
  return out;
}

std::optional<std::uint64_t> query_unsigned(const std::map<std::string, std::string>& query,
                                            std::string_view name) {
  const auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return text::parse_unsigned(it->second, UINT64_MAX);
}

// Only a number from the query is capped; without one, fallback is returned as it stands, even if
// it exceeds max. With max 200, 500 becomes 200 and 50 stays 50. For zero, min(1, max) keeps the
// result within a max of 0.
std::uint64_t query_limit(const std::map<std::string, std::string>& query, std::uint64_t fallback,
                          std::uint64_t max, ZeroLimit zero) {
  const auto n = query_unsigned(query, "limit");
  if (!n) return fallback;
  if (*n == 0) return zero == ZeroLimit::One ? std::min<std::uint64_t>(1, max) : fallback;
  return std::min(*n, max);
}

// The first listed name that is present decides. If its value yields no number the offset is 0,
// and later names are not tried.
std::uint64_t query_offset(const std::map<std::string, std::string>& query,
                           std::initializer_list<std::string_view> names) {
  for (const auto name : names)
    if (query.count(std::string(name)) != 0) return query_unsigned(query, name).value_or(0);
  return 0;
}

ListQuery list_query(const std::map<std::string, std::string>& params) {
  ListQuery q;
  q.limit = query_limit(params, q.limit, 200);
  const auto cursor = params.find("cursor");
  const auto before = params.find("beforeDayKey");
  // A cursor that is present but empty still takes this branch, so beforeDayKey is not used in its
  // place.
  if (cursor != params.end()) {
    if (!cursor->second.empty()) q.cursor = cursor->second;
  } else if (before != params.end() && !before->second.empty()) {
    q.cursor = before->second;
  }
  // beforeDayKey stays among the filters even when it also supplied the cursor.
  for (const auto& [name, value] : params)
    if (name != "cursor" && name != "limit") q.filters[name] = value;
  return q;
}

std::optional<envelope::ServerApiError> refuse_deep_body(const envelope::RequestIds& ids,
                                                         std::string_view body) {
  namespace depth = mivo_server_store::json_depth;
  switch (depth::shape(body, depth::kRequestLimit, kMaxBodyValues)) {
    case depth::Shape::Fits:
      return std::nullopt;
    case depth::Shape::TooDeep:
      return envelope::ServerApiError(ids, 400, "invalid_request",
                                      "Request body nests objects and arrays more than " +
                                          std::to_string(depth::kRequestLimit) + " levels deep");
    case depth::Shape::TooManyValues:
      break;
  }
  return envelope::ServerApiError(
      ids, 400, "invalid_request",
      "Request body holds more than " + std::to_string(kMaxBodyValues) + " values in its objects and arrays");
}

std::variant<nlohmann::json, envelope::ServerApiError> json_object(const envelope::RequestIds& ids,
                                                                   std::string_view body) {
  if (body.empty()) return nlohmann::json::object();
  // Comes before the parse so that a body over the limits is refused without building its tree of
  // values.
  if (auto refused = refuse_deep_body(ids, body)) return std::move(*refused);
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    // parse_error, and out_of_range for a number beyond a double's range.
    return envelope::ServerApiError(ids, 400, "invalid_request",
                                    std::string("Request body must be valid JSON: ") + e.what());
  }
  // Valid JSON such as [] or null gets this far; refusing it lets callers look up fields without
  // checking the type again.
  if (!value.is_object())
    return envelope::ServerApiError(ids, 400, "invalid_request", "Request body must be a JSON object");
  return value;
}

// An empty key, or one that is not visible ASCII, counts as no key rather than as an error.
std::optional<std::string> idempotency_key(const http::Request& request) {
  const auto* v = request.header("idempotency-key");
  if (!v || v->empty() || !text::is_visible_ascii(*v)) return std::nullopt;
  return *v;
}

std::string base_url_with_authority(const config::ServerConfig& config, const http::Request& request,
                                    std::optional<std::string_view> authority) {
  std::string out = config.plaintext ? "http://" : "https://";
  if (authority && !authority->empty()) return out + std::string(*authority);
  if (const auto* host = request.header("host"); host && !host->empty() && text::is_visible_ascii(*host))
    return out + *host;
  std::string addr = config.bind.is_unspecified() ? "127.0.0.1" : config.bind.to_string();
  if (!config.bind.is_unspecified() && config.bind.is_v6()) addr = "[" + addr + "]";
  return out + addr + ":" + std::to_string(config.ports.empty() ? 8675 : config.ports.front());
}

envelope::ServerApiError outside_busy(const envelope::RequestIds& ids) {
  return envelope::ServerApiError(ids, 503, "self_hosted_busy",
                                  "Too many calls to outside services are in progress; try again shortly");
}

envelope::ServerApiError from_store(const envelope::RequestIds& ids, const store::StoreServiceError& error) {
  return envelope::ServerApiError(ids, static_cast<unsigned>(store::http_status(error.kind())),
                                  std::string(store::error_code(error.kind())), error.what());
}

}  // namespace mivo_server::routes
