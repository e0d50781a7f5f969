#include "mivo_server/ai_chat.hpp"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <thread>

#include "mivo_base/mutex.hpp"
#include "mivo_curl/header_list.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::ai {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Transfer {
  std::string body;
  std::size_t max_body = 0;
  bool final_status = false;  // the status line seen last is not an interim 1xx
  bool headers_done = false;
  Clock::time_point started = Clock::now();
  std::chrono::seconds header_timeout{};
  bool header_timed_out = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() < t->max_body) t->body.append(data, std::min(n, t->max_body - t->body.size()));
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (text::starts_with(line, "HTTP/")) {
    const auto space = line.find(' ');
    t->final_status = space == std::string_view::npos || line.substr(space + 1, 1) != "1";
  } else if (n <= 2 && t->final_status) {
    t->headers_done = true;  // the blank line that ends the final header block
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->headers_done && Clock::now() - t->started >= t->header_timeout) {
    t->header_timed_out = true;
    return 1;
  }
  return 0;
}

std::string excerpt(std::string_view body) { return truncate(text::lossy_utf8(body), 400); }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  long status = 0;
  std::string body;  // at most max_body_bytes
};

// One request, ready to send: the handle and everything it points at.
struct Call {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, curl_easy_cleanup};
  mivo_curl::HeaderList headers;
  std::string url, method, payload;
  ChatOptions options;
  Transfer t;
};

// Builds the request (steps shared by both request kinds and by blocking and driven calls).
std::unique_ptr<Call> prepare(std::string_view method, const std::string& url,
                              const std::optional<std::string>& payload,
                              const std::vector<std::string>& header_lines, const ChatOptions& options) {
  global_init();
  auto call = std::make_unique<Call>();
  call->curl.reset(curl_easy_init());
  if (!call->curl) throw AiError::unreachable(url, "could not create the HTTP client");
  call->url = url;
  call->method = std::string(method);
  call->options = options;
  Transfer& t = call->t;
  t.max_body = options.max_body_bytes;
  t.header_timeout = options.header_timeout;
  const auto append = [&](const std::string& line) {
    if (!mivo_curl::append_header(call->headers, line.c_str()))
      throw AiError::unreachable(url, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  };
  for (const auto& line : header_lines) append(line);
  if (options.bearer) append("Authorization: Bearer " + *options.bearer);
  CURL* h = call->curl.get();
  curl_easy_setopt(h, CURLOPT_URL, call->url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, call->headers.get());
  if (payload) {
    call->payload = *payload;
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, call->payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call->payload.size()));
    if (call->method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call->method.c_str());
  } else if (call->method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call->method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.header_timeout.count() * 1000));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count() * 1000));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  t.started = Clock::now();
  return call;
}

// The answer of a transfer that ended with `rc`; throws AiError.
Exchange finish(Call& call, CURLcode rc) {
  const Transfer& t = call.t;
  if (t.header_timed_out || (rc == CURLE_OPERATION_TIMEDOUT && !t.headers_done))
    throw AiError::timeout(static_cast<std::uint64_t>(call.options.header_timeout.count()));
  if (rc == CURLE_OPERATION_TIMEDOUT)
    throw AiError::timeout(static_cast<std::uint64_t>(call.options.total_timeout.count()));
  if (rc != CURLE_OK) throw AiError::unreachable(call.url, curl_easy_strerror(rc));
  Exchange out;
  curl_easy_getinfo(call.curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
  out.body = std::move(call.t.body);
  return out;
}

// Sends one request on the calling thread and reads its answer.
Exchange send(std::string_view method, const std::string& url, const std::optional<std::string>& payload,
              const std::vector<std::string>& header_lines, const ChatOptions& options) {
  const auto call = prepare(method, url, payload, header_lines, options);
  return finish(*call, curl_easy_perform(call->curl.get()));
}

const std::vector<std::string> kChatHeaders{"content-type: application/json", "accept: application/json",
                                            "Expect:"};

// Steps shared after the answer: the status check and the JSON parse.
json checked_json(const Exchange& answer) {
  if (answer.status < 200 || answer.status > 299)
    throw AiError::status(static_cast<std::uint16_t>(answer.status), answer.body);
  try {
    return json::parse(answer.body);
  } catch (const json::exception& e) {  // also a number beyond a double's range
    throw AiError::unexpected_body(std::string("not JSON: ") + e.what());
  }
}

Completion completion_of(const Exchange& answer) {
  const json parsed = checked_json(answer);
  auto text = answer_text(parsed);
  if (!text) throw AiError::unexpected_body(answer.body);
  const auto [prompt, completion] = usage(parsed);
  return Completion{std::move(*text), prompt, completion};
}

Completion complete(const std::string& url, const std::string& payload, const ChatOptions& options) {
  return completion_of(send("POST", url, payload, kChatHeaders, options));
}

// What a JSON request sends: a GET carries no body at all, other methods `body` or {}.
struct JsonRequest {
  std::optional<std::string> payload;
  std::vector<std::string> headers;
};

JsonRequest json_request(std::string_view method, const std::optional<json>& body) {
  JsonRequest out;
  if (method != "GET") out.payload = body ? body->dump() : std::string("{}");
  out.headers = {"Accept:", "Expect:"};
  out.headers.emplace_back(out.payload ? "content-type: application/json" : "Content-Type:");
  return out;
}

}  // namespace

AiError AiError::unreachable(std::string_view endpoint, std::string_view message) {
  return AiError(Kind::Unreachable,
                 "could not reach the AI endpoint at " + std::string(endpoint) + ": " + std::string(message));
}

AiError AiError::status(std::uint16_t status, std::string_view body_excerpt) {
  return AiError(Kind::Status,
                 "the AI endpoint returned HTTP " + std::to_string(status) + ": " + excerpt(body_excerpt));
}

AiError AiError::unexpected_body(std::string_view text) {
  return AiError(Kind::UnexpectedBody, "the AI endpoint returned an unexpected body: " + excerpt(text));
}

AiError AiError::timeout(std::uint64_t seconds) {
  return AiError(Kind::Timeout,
                 "the AI endpoint did not answer within " + std::to_string(seconds) + " seconds");
}

std::string truncate(std::string_view s, std::size_t max_chars) {
  std::string head = text::first_chars(s, max_chars);
  if (head.size() < s.size()) head += "\xE2\x80\xA6";
  return head;
}

json messages_to_json(const std::vector<ChatTurn>& messages) {
  json out = json::array();
  for (const auto& m : messages) out.push_back({{"content", m.content}, {"role", m.role}});
  return out;
}

std::string chat_request_body(std::string_view model, const std::vector<ChatTurn>& messages) {
  // nlohmann objects keep their keys sorted, and dump() is compact.
  return json{{"messages", messages_to_json(messages)},
              {"model", std::string(model)},
              {"stream", false},
              {"temperature", 0.3}}
      .dump();
}

std::optional<std::string> answer_text(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto choices = answer.find("choices");
  if (choices == answer.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const auto& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  if (const auto msg = first.find("message"); msg != first.end() && msg->is_object()) {
    if (const auto content = msg->find("content"); content != msg->end()) {
      if (content->is_string()) return content->get<std::string>();
      if (content->is_array()) {
        std::string joined;
        for (const auto& part : *content)
          if (part.is_object())
            if (const auto t = part.find("text"); t != part.end() && t->is_string())
              joined += t->get_ref<const std::string&>();
        if (joined.empty()) return std::nullopt;
        return joined;
      }
    }
  }
  if (const auto t = first.find("text"); t != first.end() && t->is_string()) return t->get<std::string>();
  return std::nullopt;
}

std::pair<std::uint64_t, std::uint64_t> usage(const json& answer) {
  const auto count = [&](const char* name) -> std::uint64_t {
    if (!answer.is_object()) return 0;
    const auto u = answer.find("usage");
    if (u == answer.end() || !u->is_object()) return 0;
    const auto v = u->find(name);
    if (v == u->end()) return 0;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return 0;
  };
  return {count("prompt_tokens"), count("completion_tokens")};
}

Completion chat_completion(const std::string& url, std::string_view model,
                           const std::vector<ChatTurn>& messages, const ChatOptions& options) {
  return complete(url, chat_request_body(model, messages), options);
}

json request_json(std::string_view method, const std::string& url, const std::optional<json>& body,
                  const ChatOptions& options) {
  const JsonRequest request = json_request(method, body);
  return checked_json(send(method, url, request.payload, request.headers, options));
}

struct ModelCalls::Impl {
  // Hands the caller its outcome, made from the transfer's exchange (which may throw AiError).
  using Deliver = std::function<void(const std::function<Exchange()>& exchange)>;
  struct Running {
    std::unique_ptr<Call> call;
    Deliver deliver;
  };

  // A Deliver that gives `done` what `parse` makes of the exchange, or the error on the way.
  template <class T, class Parse>
  static Deliver deliver_as(std::function<void(std::variant<T, AiError>)> done, Parse parse) {
    return [done = std::move(done), parse](const std::function<Exchange()>& exchange) {
      auto outcome = [&]() -> std::variant<T, AiError> {
        try {
          return parse(exchange());
        } catch (const AiError& e) {
          return e;
        }
      }();
      done(std::move(outcome));
    };
  }

  explicit Impl(std::size_t max) : max_in_flight(max), multi(curl_multi_init()) {
    if (multi == nullptr) throw std::runtime_error("could not create the HTTP client");
  }
  ~Impl() { curl_multi_cleanup(multi); }

  // A callback may drop the last owner of the calls on the driver thread itself: that thread then
  // ends on its own, keeping the driver alive until it does.
  void stop() {
    {
      mivo_base::MutexLock guard(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    if (std::this_thread::get_id() == thread.get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }

  void drive() {
    std::map<CURL*, Running> active;
    for (;;) {
      std::vector<Running> arrived;
      bool stop = false;
      {
        mivo_base::MutexLock guard(mutex);
        arrived.swap(pending);
        stop = stopping;
      }
      for (auto& r : arrived) {
        CURL* h = r.call->curl.get();
        curl_multi_add_handle(multi, h);
        active.emplace(h, std::move(r));
      }
      if (stop) break;
      int still = 0;
      curl_multi_perform(multi, &still);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* h = message->easy_handle;
        const CURLcode rc = message->data.result;
        curl_multi_remove_handle(multi, h);
        auto node = active.extract(h);
        if (node.empty()) continue;
        end(node.mapped(), [&] { return finish(*node.mapped().call, rc); });
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [h, r] : active) {
      curl_multi_remove_handle(multi, h);
      end(r, [&]() -> Exchange { throw AiError::unreachable(r.call->url, "the server is stopping"); });
    }
  }

  // Frees the call's slot before its callback runs, so the callback may start another call.
  void end(Running& r, const std::function<Exchange()>& exchange) {
    {
      mivo_base::MutexLock guard(mutex);
      --in_flight;
    }
    try {
      r.deliver(exchange);
    } catch (...) {
      // A callback that throws must not end the driver.
    }
  }

  // Queues a prepared call for the driver; false while every slot is taken or the driver stops.
  bool start(Running running) {
    {
      mivo_base::MutexLock guard(mutex);
      if (stopping || in_flight >= max_in_flight) return false;
      ++in_flight;
      pending.push_back(std::move(running));
    }
    curl_multi_wakeup(multi);
    return true;
  }

  // Prepares a call with `make` and starts it; a call that cannot be made is answered at once.
  template <class Make>
  bool prepare_and_start(Deliver deliver, Make make) {
    Running running{nullptr, std::move(deliver)};
    try {
      running.call = make();
    } catch (const AiError& e) {
      running.deliver([&]() -> Exchange { throw e; });
      return true;
    }
    return start(std::move(running));
  }

  const std::size_t max_in_flight;
  CURLM* multi;
  mivo_base::Mutex mutex;
  std::vector<Running> pending GUARDED_BY(mutex);
  std::size_t in_flight GUARDED_BY(mutex) = 0;
  bool stopping GUARDED_BY(mutex) = false;
  std::thread thread;
};

ModelCalls::ModelCalls(std::size_t max_in_flight) : impl_(std::make_shared<Impl>(max_in_flight)) {
  impl_->thread = std::thread([impl = impl_] { impl->drive(); });
}

ModelCalls::~ModelCalls() { impl_->stop(); }

bool ModelCalls::chat_completion(const std::string& url, std::string_view model,
                                 const std::vector<ChatTurn>& messages, const ChatOptions& options,
                                 Done done) {
  return impl_->prepare_and_start(
      Impl::deliver_as<Completion>(std::move(done), [](const Exchange& e) { return completion_of(e); }),
      [&] { return prepare("POST", url, chat_request_body(model, messages), kChatHeaders, options); });
}

bool ModelCalls::request_json(std::string_view method, const std::string& url,
                              const std::optional<json>& body, const ChatOptions& options, JsonDone done) {
  return impl_->prepare_and_start(
      Impl::deliver_as<json>(std::move(done), [](const Exchange& e) { return checked_json(e); }), [&] {
        const JsonRequest request = json_request(method, body);
        return prepare(method, url, request.payload, request.headers, options);
      });
}

}  // namespace mivo_server::ai
