/*
 * Forwards lookups under /external to the configured metadata upstream and relays the JSON that
 * comes back. forward checks the path and configuration, builds the URL and starts the call
 * without holding a thread; the answer arrives later through a chain of callbacks. An upstream
 * that cannot be reached is asked a second time after a pause, while an answered failure goes back
 * as 502 without another try.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <variant>

#include "mivo_base/percent.hpp"
#include "mivo_server/ai_chat.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/timers.hpp"
#include "routes/library_routes.hpp"
#include "routes/record_routes.hpp"
#include "routes/route_modules.hpp"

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

using LookupOutcome = std::variant<json, LookupError>;
using LookupDone = std::function<void(LookupOutcome)>;

struct Lookup {
  std::string method, url;
  std::optional<json> body;
  ai::ChatOptions options;
};

// Starts one JSON request on the outside calls' driver; `done` gets the parsed 2xx answer or the
// failure on the driver's thread. False, starting nothing, when every slot is taken.
bool send_json(const AppState& state, const Lookup& lookup, LookupDone done) {
  return state.model_calls->request_json(
      lookup.method, lookup.url, lookup.body, lookup.options,
      [done = std::move(done)](std::variant<json, ai::AiError> outcome) {
        if (auto* error = std::get_if<ai::AiError>(&outcome))
          return done(LookupError{error->kind() == ai::AiError::Kind::Unreachable, error->what()});
        done(std::move(std::get<json>(outcome)));
      });
}

// The lookup's answer: its "data" when the upstream wraps it so, else the whole answer.
http::Response lookup_answer(const ExchangePtr& ex, LookupOutcome value) {
  if (auto* error = std::get_if<LookupError>(&value))
    return ServerApiError(ex->ids, 502, "self_hosted_provider_failed",
                          "The lookup could not be completed: " + error->text)
        .to_response();
  json answer = std::move(std::get<json>(value));
  // An array or scalar answer passes through whole; {"data": {"n": 1}} becomes {"n": 1}. The
  // member is copied out first because it lives inside the value being overwritten.
  if (answer.is_object())
    if (auto it = answer.find("data"); it != answer.end()) answer = json(*it);
  return ex->ids.data(std::move(answer));
}

void forward(const ExchangePtr& ex, Respond respond, const std::string& method,
             const std::map<std::string, std::string>& query, std::optional<json> body) {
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
  // The map yields names in sorted order: q = "a b" and page = "2" give page=2&q=a%20b.
  for (const auto& [name, value] : query)
    pairs += (pairs.empty() ? "" : "&") + urlencoding_encode(name) + "=" + urlencoding_encode(value);
  if (!pairs.empty()) *url += "?" + pairs;
  // Shared because the retry may read it after this function has returned.
  auto lookup = std::make_shared<Lookup>();
  lookup->method = method;
  lookup->url = *url;
  lookup->body = std::move(body);
  lookup->options.bearer = ex->state->config->bridge_bearer_for(*url);

  // No thread waits: the answer comes on the driver's thread, and an unreachable upstream is tried
  // once more from the timer thread after a pause (when no slot is free then, the first failure stands).
  auto shared = std::make_shared<Respond>(std::move(respond));
  // respond sits behind a shared pointer since this callback is copied into both the first try and
  // the retry.
  LookupDone answer = [ex, shared](LookupOutcome value) {
    continue_request(*ex, *shared, [&](const Respond& done) { done(lookup_answer(ex, std::move(value))); });
  };
  const auto& state = ex->state;
  const bool started = send_json(*state, *lookup, [state, lookup, answer](LookupOutcome first) {
    const auto* error = std::get_if<LookupError>(&first);
    // Only a failure without any answer is retried; a parsed result or an upstream error is final.
    if (!error || !error->unreachable) return answer(std::move(first));
    state->timers->after(kRetryPause, [state, lookup, answer, first = std::move(first)]() mutable {
      // The second try reports straight to answer, so there is no third.
      if (!send_json(*state, *lookup, answer)) answer(std::move(first));
    });
  });
  // A call that was not started never runs its callback, so the busy answer has to be sent here.
  if (!started) (*shared)(outside_busy(ex->ids).to_response());
}

}  // namespace

std::optional<std::string> upstream_path(std::string_view rest) {
  // Two dots are refused wherever they stand, so "a..b" fails as well as "../a".
  if (rest.find("..") != std::string_view::npos || text::starts_with(rest, "/")) return std::nullopt;
  std::string out = "external";
  while (true) {
    const auto slash = rest.find('/');
    // Slashes split the path and stay as they are, the rest is encoded: "a b/c" gives
    // "external/a%20b/c", and an empty rest gives "external/".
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
  // A blank body counts as {}. Nesting depth is checked before the parser sees the text.
  if (!text::trim(ex->request.body).empty()) {
    if (auto refused = refuse_deep_body(ex->ids, ex->request.body)) return respond(refused->to_response());
    // Parsing without exceptions marks bad JSON as discarded, which the next test turns into a
    // 400.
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
