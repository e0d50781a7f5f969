// A minimal client for an OpenAI-compatible chat-completions endpoint over
// plain HTTP. Each call makes its own connection and blocks until the answer
// is read, so callers run it on the blocking pool. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mivo_server::ai {

// A failed call; what() is the text shown to clients.
class AiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first `max_chars` characters of `text`, followed by "…" when it was longer.
std::string truncate(std::string_view text, std::size_t max_chars);

// The text of the first choice: its message content (a string, or the joined
// text parts of an array), else its "text".
std::optional<std::string> answer_text(const nlohmann::json& answer);

struct ChatOptions {
  std::chrono::seconds header_timeout{180};
  std::size_t max_body_bytes = 4 * 1024 * 1024;
};

// POSTs `request` to `url` and returns the answer text; throws AiError.
std::string chat_completion(const std::string& url, const nlohmann::json& request,
                            const ChatOptions& options = {});

}  // namespace mivo_server::ai
