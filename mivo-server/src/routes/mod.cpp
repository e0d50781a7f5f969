#include "mivo_server/library_routes.hpp"
#include "mivo_server/media_sync_routes.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/timers.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server::routes {

AppState AppState::with_store(std::shared_ptr<const store::ServerStore> store,
                              std::shared_ptr<const config::ServerConfig> config) {
  AppState s;
  s.store = std::move(store);
  s.config = std::move(config);
  s.auth_throttle = auth::AuthThrottle::for_auth();
  s.pairing_throttle = auth::AuthThrottle::for_pairing();
  s.daily_connection = std::make_shared<DailyConnection>();
  s.changes = std::make_shared<metrics::ChangeGeneration>();
  s.metrics = std::make_shared<metrics::ServerMetrics>(util::iso8601_from_unix_millis(util::unix_millis()));
  s.blocking = std::make_shared<BlockingPool>();
  s.outside = std::make_shared<BlockingPool>(kOutsideCalls);
  s.uploads = std::make_shared<media::UploadSlots>();
  s.timers = std::make_shared<timers::Timers>();
  s.ytdlp_runs = std::make_shared<smart_import::RunSlots>(smart_import::kMaxConcurrentRuns);
  return s;
}

std::map<std::string, std::string> Exchange::query() const {
  std::map<std::string, std::string> out;
  std::string_view q = request.query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const auto pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    out[http::percent_decode(pair.substr(0, eq), true)] =
        eq == std::string_view::npos ? std::string() : http::percent_decode(pair.substr(eq + 1), true);
  }
  return out;
}

ListQuery list_query(const std::map<std::string, std::string>& params) {
  ListQuery q;
  if (const auto it = params.find("limit"); it != params.end()) {
    if (const auto n = text::parse_unsigned(it->second, UINT64_MAX))
      q.limit = *n == 0 ? 1 : std::min<std::uint64_t>(*n, 200);
  }
  const auto cursor = params.find("cursor");
  const auto before = params.find("beforeDayKey");
  if (cursor != params.end()) {
    if (!cursor->second.empty()) q.cursor = cursor->second;
  } else if (before != params.end() && !before->second.empty()) {
    q.cursor = before->second;
  }
  for (const auto& [name, value] : params)
    if (name != "cursor" && name != "limit") q.filters[name] = value;
  return q;
}

std::variant<nlohmann::json, envelope::ApiError> json_object(const envelope::RequestIds& ids,
                                                             std::string_view body) {
  if (body.empty()) return nlohmann::json::object();
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    return envelope::ApiError(ids, 400, "invalid_request",
                              std::string("Request body must be valid JSON: ") + e.what());
  }
  if (!value.is_object())
    return envelope::ApiError(ids, 400, "invalid_request", "Request body must be a JSON object");
  return value;
}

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

envelope::ApiError outside_busy(const envelope::RequestIds& ids) {
  return envelope::ApiError(ids, 503, "self_hosted_busy",
                            "Too many calls to outside services are in progress; try again shortly");
}

envelope::ApiError from_store(const envelope::RequestIds& ids, const store::StoreError& error) {
  return envelope::ApiError(ids, static_cast<unsigned>(store::http_status(error.kind())),
                            std::string(store::error_code(error.kind())), error.what());
}

}  // namespace mivo_server::routes
