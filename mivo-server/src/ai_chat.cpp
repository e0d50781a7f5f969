#include "mivo_server/ai_chat.hpp"

#include <curl/curl.h>

#include <memory>

#include "mivo_server/text.hpp"

namespace mivo_server::ai {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  std::string body;
  std::size_t max_body = 0;
  bool headers_done = false;
  bool timed_out = false;
  Clock::time_point started = Clock::now();
  std::chrono::seconds header_timeout{};
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() < t->max_body) t->body.append(data, std::min(n, t->max_body - t->body.size()));
  return n;
}

std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  // The blank line that ends a final (non-interim) header block.
  if (n <= 2) static_cast<Transfer*>(user)->headers_done = true;
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->headers_done && Clock::now() - t->started >= t->header_timeout) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

// UTF-8 text with each invalid byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  if (text::is_valid_utf8(s)) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len > 0 && i + len <= s.size() && text::is_valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string truncate(std::string_view s, std::size_t max_chars) {
  std::size_t end = 0, count = 0;
  while (end < s.size() && count < max_chars) {
    ++end;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) ++end;
    ++count;
  }
  if (end >= s.size()) return std::string(s);
  return std::string(s.substr(0, end)) + "\xE2\x80\xA6";
}

std::optional<std::string> answer_text(const nlohmann::json& answer) {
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
        bool any = false;
        for (const auto& part : *content) {
          if (part.is_object() && part.contains("text") && part["text"].is_string()) {
            joined += part["text"].get<std::string>();
            any = true;
          }
        }
        if (any) return joined;
      }
    }
  }
  if (const auto t = first.find("text"); t != first.end() && t->is_string()) return t->get<std::string>();
  return std::nullopt;
}

std::string chat_completion(const std::string& url, const nlohmann::json& request,
                            const ChatOptions& options) {
  const auto unreachable = [&](std::string_view why) {
    return AiError("could not reach the AI endpoint at " + url + ": " + std::string(why));
  };
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw unreachable("could not create the HTTP client");
  const std::string payload = request.dump();
  Transfer t;
  t.max_body = options.max_body_bytes;
  t.header_timeout = options.header_timeout;
  curl_slist* raw_headers = curl_slist_append(nullptr, "Content-Type: application/json");
  raw_headers = curl_slist_append(raw_headers, "Accept: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, curl_slist_free_all);
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  const CURLcode rc = curl_easy_perform(h);
  if (t.timed_out)
    throw AiError("the AI endpoint did not answer within " + std::to_string(options.header_timeout.count()) +
                  " seconds");
  if (rc != CURLE_OK) throw unreachable(curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    throw AiError("the AI endpoint returned HTTP " + std::to_string(status) + ": " +
                  truncate(lossy_utf8(t.body), 400));
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(t.body);
  } catch (const nlohmann::json::parse_error& e) {
    throw AiError(std::string("the AI endpoint returned an unexpected body: not JSON: ") + e.what());
  }
  auto text = answer_text(answer);
  if (!text)
    throw AiError("the AI endpoint returned an unexpected body: " + truncate(lossy_utf8(t.body), 400));
  return std::move(*text);
}

}  // namespace mivo_server::ai
