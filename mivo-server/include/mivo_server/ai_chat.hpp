// The server's client of an OpenAI-compatible chat-completions endpoint and of
// other outside JSON services, over libcurl (http, or https with certificate
// and host verification). Each call opens its own connection and keeps no state.
// The free functions block until the answer is read; the server's routes use ModelCalls,
// which waits on no caller's thread. Any number of calls may run at once from any threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_server::ai {

// One chat message: "system", "user" or "assistant", and its text.
struct ChatTurn {
  std::string role;
  std::string content;
};

struct Completion {
  std::string text;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
};

// A failed call, one of four kinds; what() is the text shown to clients and logged. Whatever
// it quotes of an answer is cut to its first 400 characters.
class AiError : public std::runtime_error {
 public:
  enum class Kind { Unreachable, Status, UnexpectedBody, Timeout };

  static AiError unreachable(std::string_view endpoint, std::string_view message);
  static AiError status(std::uint16_t status, std::string_view body);
  static AiError unexpected_body(std::string_view text);
  static AiError timeout(std::uint64_t seconds);

  Kind kind() const noexcept { return kind_; }

 private:
  AiError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

struct ChatOptions {
  // Until the status line and headers have arrived (connecting and sending included).
  std::chrono::seconds header_timeout{180};
  // The whole exchange, body included.
  std::chrono::seconds total_timeout{300};
  // Bytes of a body that are parsed or quoted; the rest is read and dropped.
  std::size_t max_body_bytes = std::size_t{4} * 1024 * 1024;
  // Sent as "Authorization: Bearer <bearer>" when set.
  std::optional<std::string> bearer;
};

// The first `max_chars` characters of `text`, followed by "…" when it was longer.
std::string truncate(std::string_view text, std::size_t max_chars);

// [{"content", "role"}] per turn, in order.
nlohmann::json messages_to_json(const std::vector<ChatTurn>& messages);

// The compact request body: {"messages","model","stream":false,"temperature":0.3}.
std::string chat_request_body(std::string_view model, const std::vector<ChatTurn>& messages);

// The text of the first choice: its message content (a string, or the joined
// text parts of an array), else its "text".
std::optional<std::string> answer_text(const nlohmann::json& answer);

// (prompt tokens, completion tokens); 0 for what is missing or not a non-negative integer.
std::pair<std::uint64_t, std::uint64_t> usage(const nlohmann::json& answer);

// POSTs one chat-completions request to `url`; throws AiError.
Completion chat_completion(const std::string& url, std::string_view model,
                           const std::vector<ChatTurn>& messages, const ChatOptions& options = {});

// Outside requests (chat completions and JSON lookups) that hold no thread while the peer
// answers: one driver thread runs every transfer and hands each outcome to its callback on that
// thread, so a callback must not block. Destruction ends the transfers still running (their
// callbacks get an Unreachable error). Any thread, the driver's callbacks included, may start calls.
class ModelCalls {
 public:
  using Done = std::function<void(std::variant<Completion, AiError>)>;
  using JsonDone = std::function<void(std::variant<nlohmann::json, AiError>)>;
  explicit ModelCalls(std::size_t max_in_flight);
  ~ModelCalls();
  ModelCalls(const ModelCalls&) = delete;
  ModelCalls& operator=(const ModelCalls&) = delete;

  // Starts one request as chat_completion() sends it; false, starting nothing, while
  // max_in_flight calls (of either kind) run.
  bool chat_completion(const std::string& url, std::string_view model, const std::vector<ChatTurn>& messages,
                       const ChatOptions& options, Done done);
  // Starts one request as request_json() sends it; false as chat_completion.
  bool request_json(std::string_view method, const std::string& url,
                    const std::optional<nlohmann::json>& body, const ChatOptions& options, JsonDone done);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// One JSON request to an outside service; the body is `body` or {}, except that a GET sends
// no body (and no content-type). Gives the parsed answer; throws AiError.
nlohmann::json request_json(std::string_view method, const std::string& url,
                            const std::optional<nlohmann::json>& body, const ChatOptions& options = {});

}  // namespace mivo_server::ai
