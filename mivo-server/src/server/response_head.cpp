/*
 * Writes a response head by appending to the caller's string, without clearing it first. The
 * response's own fields go through two filters, one for framing names and one for names repeated
 * later, before the connection's own framing fields are added.
 */
#include "response_head.hpp"

#include <boost/beast/http/status.hpp>
#include <charconv>
#include <cstddef>
#include <string_view>

namespace mivo_server::server::detail {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores ASCII case only; the size check keeps the indexing of `b` in range.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The framing fields are the connection's to write, whatever the answer holds.
bool is_framing(std::string_view name) {
  return same_name(name, "content-length") || same_name(name, "connection") ||
         same_name(name, "transfer-encoding");
}

void append_number(std::uint64_t value, std::string& out) {
  // Enough for the largest 64-bit value, which has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

bool status_has_body(unsigned status) { return status >= 200 && status != 204 && status != 304; }

bool sends_body(bool head_request, unsigned status) { return !head_request && status_has_body(status); }

void write_response_head(const http::Response& response, std::uint64_t body_length, unsigned version,
                         bool keep_alive, std::string& out) {
  out.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  append_number(response.status, out);
  out.push_back(' ');
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
  out.append(reason.data(), reason.size());
  out.append("\r\n");
  const auto& headers = response.headers;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& h = headers[i];
    if (is_framing(h.name)) continue;
    bool replaced = false;
    // Looks ahead for the same name: with fields A: 1, B: 2, a: 3 the first is skipped, leaving B:
    // 2 and a: 3.
    for (std::size_t j = i + 1; j < headers.size() && !replaced; ++j)
      replaced = same_name(h.name, headers[j].name);
    if (replaced) continue;
    out.append(h.name).append(": ").append(h.value).append("\r\n");
  }
  // HTTP/1.1 keeps the connection unless told otherwise; HTTP/1.0 closes it unless told otherwise.
  if (version >= 11 && !keep_alive) out.append("Connection: close\r\n");
  if (version < 11 && keep_alive) out.append("Connection: keep-alive\r\n");
  // Uses the status alone, not sends_body, so an answer to HEAD still states its length.
  if (status_has_body(response.status)) {
    out.append("Content-Length: ");
    append_number(body_length, out);
    out.append("\r\n");
  }
  // The empty line that ends the head.
  out.append("\r\n");
}

}  // namespace mivo_server::server::detail
