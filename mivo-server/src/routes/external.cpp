#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <thread>

#include "mivo_server/ai_chat.hpp"
#include "mivo_server/library_routes.hpp"
#include "mivo_server/record_routes.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::routes::external {
namespace {

using envelope::ApiError;
using nlohmann::json;

constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr long kTimeoutSeconds = 180;
constexpr std::chrono::milliseconds kRetryPause{400};

// A failed lookup; `unreachable` when no answer came at all (worth one more try).
struct LookupError {
  bool unreachable;
  std::string text;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t n = size * count;
  if (body->size() < kMaxAnswerBytes) body->append(data, std::min(n, kMaxAnswerBytes - body->size()));
  return n;
}

// Sends one JSON request and parses a 2xx answer. Blocking.
std::variant<json, LookupError> send_json(const std::string& method, const std::string& url,
                                          const std::optional<json>& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return LookupError{true, "could not reach the AI endpoint at " + url + ": no HTTP client"};
  CURL* h = curl.get();
  std::string answer;
  const std::string payload = body ? body->dump() : std::string();
  curl_slist* raw = curl_slist_append(nullptr, "Accept: application/json");
  if (method != "GET") raw = curl_slist_append(raw, "Content-Type: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw, curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  if (method != "GET") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }
  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return LookupError{
        false, "the AI endpoint did not answer within " + std::to_string(kTimeoutSeconds) + " seconds"};
  if (rc != CURLE_OK)
    return LookupError{true, "could not reach the AI endpoint at " + url + ": " + curl_easy_strerror(rc)};
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    std::string shown = text::is_valid_utf8(answer) ? answer : std::string("(binary answer)");
    return LookupError{
        false, "the AI endpoint returned HTTP " + std::to_string(status) + ": " + ai::truncate(shown, 400)};
  }
  try {
    return json::parse(answer);
  } catch (const json::parse_error& e) {
    return LookupError{false,
                       std::string("the AI endpoint returned an unexpected body: not JSON: ") + e.what()};
  }
}

void forward(const ExchangePtr& ex, Respond respond, const std::string& method,
             std::map<std::string, std::string> query, std::optional<json> body) {
  const auto path = upstream_path(ex->params.at("rest"));
  if (!path)
    return respond(ApiError(ex->ids, 400, "invalid_request", "unsupported external path").to_response());
  auto url = ex->state->config->external_metadata_url(*path);
  if (!url)
    return respond(ApiError(ex->ids, 503, "self_hosted_provider_unconfigured",
                            "This lookup needs an API key. Add one in Connected Services on the Mac.")
                       .to_response());
  std::string pairs;
  for (const auto& [name, value] : query)
    pairs += (pairs.empty() ? "" : "&") + urlencoding_encode(name) + "=" + urlencoding_encode(value);
  if (!pairs.empty()) *url += "?" + pairs;
  ex->state->blocking->run(
      [method, url = *url, body] {
        auto result = send_json(method, url, body);
        if (auto* error = std::get_if<LookupError>(&result); error && error->unreachable) {
          std::this_thread::sleep_for(kRetryPause);
          result = send_json(method, url, body);
        }
        return result;
      },
      [ex, respond = std::move(respond)](Outcome<std::variant<json, LookupError>> outcome) {
        auto* value = std::get_if<0>(&outcome);
        if (!value)
          return respond(ApiError(ex->ids, 502, "self_hosted_provider_failed",
                                  "The lookup could not be completed: the lookup task failed")
                             .to_response());
        if (auto* error = std::get_if<LookupError>(value))
          return respond(ApiError(ex->ids, 502, "self_hosted_provider_failed",
                                  "The lookup could not be completed: " + error->text)
                             .to_response());
        json answer = std::move(std::get<json>(*value));
        if (answer.is_object())
          if (auto it = answer.find("data"); it != answer.end()) answer = json(*it);
        respond(ex->ids.data(std::move(answer)));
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
    body = json::parse(ex->request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
      return respond(ApiError(ex->ids, 400, "invalid_request", "body must be a JSON object").to_response());
  }
  forward(ex, std::move(respond), "POST", {}, std::move(body));
}

}  // namespace mivo_server::routes::external
