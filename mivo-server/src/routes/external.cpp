#include <chrono>
#include <memory>
#include <thread>

#include "mivo_base/percent.hpp"
#include "mivo_server/ai_chat.hpp"
#include "mivo_server/library_routes.hpp"
#include "mivo_server/record_routes.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::routes::external {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

constexpr std::chrono::milliseconds kRetryPause{400};

// A failed lookup; `unreachable` when no answer came at all (worth one more try).
struct [[nodiscard]] LookupError {
  bool unreachable;
  std::string text;
};

// Sends one JSON request and parses a 2xx answer. Blocking.
std::variant<json, LookupError> send_json(const std::string& method, const std::string& url,
                                          const std::optional<json>& body, const ai::ChatOptions& options) {
  try {
    return ai::request_json(method, url, body, options);
  } catch (const ai::AiError& e) {
    return LookupError{e.kind() == ai::AiError::Kind::Unreachable, e.what()};
  }
}

void forward(const ExchangePtr& ex, Respond respond, const std::string& method,
             std::map<std::string, std::string> query, std::optional<json> body) {
  const auto path = upstream_path(ex->params.at("rest"));
  if (!path)
    return respond(
        ServerApiError(ex->ids, 400, "invalid_request", "unsupported external path").to_response());
  auto url = ex->state->config->external_metadata_url(*path);
  if (!url)
    return respond(
        ServerApiError(ex->ids, 503, "self_hosted_provider_unconfigured",
                       "This lookup needs an API key. Add one in Connected services on the computer.")
            .to_response());
  std::string pairs;
  for (const auto& [name, value] : query)
    pairs += (pairs.empty() ? "" : "&") + urlencoding_encode(name) + "=" + urlencoding_encode(value);
  if (!pairs.empty()) *url += "?" + pairs;
  ai::ChatOptions options;
  options.bearer = ex->state->config->bridge_bearer_for(*url);
  outside_call(
      ex, std::move(respond),
      [method, url = *url, body, options] {
        auto result = send_json(method, url, body, options);
        if (auto* error = std::get_if<LookupError>(&result); error && error->unreachable) {
          std::this_thread::sleep_for(kRetryPause);
          result = send_json(method, url, body, options);
        }
        return result;
      },
      [ex](std::variant<json, LookupError> value, const Respond& done) {
        if (auto* error = std::get_if<LookupError>(&value))
          return done(ServerApiError(ex->ids, 502, "self_hosted_provider_failed",
                                     "The lookup could not be completed: " + error->text)
                          .to_response());
        json answer = std::move(std::get<json>(value));
        if (answer.is_object())
          if (auto it = answer.find("data"); it != answer.end()) answer = json(*it);
        done(ex->ids.data(std::move(answer)));
      });
}

}  // namespace

std::optional<std::string> upstream_path(std::string_view rest) {
  if (rest.find("..") != std::string_view::npos || text::starts_with(rest, "/")) return std::nullopt;
  std::string out = "external";
  while (true) {
    const auto slash = rest.find('/');
    out += "/" + urlencoding_encode(rest.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    rest.remove_prefix(slash + 1);
  }
}

void get_external(const ExchangePtr& ex, Respond respond) {
  forward(ex, std::move(respond), "GET", ex->query(), std::nullopt);
}

void post_external(const ExchangePtr& ex, Respond respond) {
  json body = json::object();
  if (!text::trim(ex->request.body).empty()) {
    if (auto refused = refuse_deep_body(ex->ids, ex->request.body)) return respond(refused->to_response());
    body = json::parse(ex->request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
      return respond(
          ServerApiError(ex->ids, 400, "invalid_request", "body must be a JSON object").to_response());
  }
  forward(ex, std::move(respond), "POST", {}, std::move(body));
}

std::string urlencoding_encode(std::string_view text) { return mivo_base::percent::encode(text); }

}  // namespace mivo_server::routes::external

namespace mivo_server::routes {

void add_external_routes(RouteTable& t) {
  using namespace external;
  t.add("GET", "/external/*rest", get_external);
  t.add("POST", "/external/*rest", post_external);
}

}  // namespace mivo_server::routes
