/*
 * Text helpers over raw bytes: trimming, case mapping, character checks, bounded number parsing
 * and UTF-8 validation or repair. The UTF-8 work rests on decode_at, which trim and is_valid_utf8
 * step through code point by code point; lossy_utf8 in turn asks is_valid_utf8 about each
 * candidate sequence.
 */
#include "mivo_server/text.hpp"

#include <limits>
#include <span>

#include "mivo_base/hex.hpp"
#include "mivo_base/unicode_case.hpp"

namespace mivo_server::text {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Decodes the code point starting at s[i]; returns its length, 0 when invalid.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length; a continuation byte or an impossible lead gives 0.
  // For E2 82 AC, E2 >> 4 is 14, so three bytes fold into 0x20AC.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 2) return 0;
    c = (c << 6) | (b & 0x3f);
  }
  // The smallest code point each length may carry, indexed by len. It rejects overlong forms: C0
  // 80 decodes to 0, below 0x80.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  out = c;
  return len;
}

}  // namespace

// The result is a view into the caller's bytes, so it must not outlive them. Trimming stops at an
// invalid sequence, which is kept.
std::string_view trim(std::string_view s) {
  // Leading side.
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t c = 0;
    const auto len = decode_at(s, start, c);
    if (len == 0 || !is_unicode_space(c)) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xc0) == 0x80) --begin;
    char32_t c = 0;
    const auto len = decode_at(s, begin, c);
    // The decoded length must reach exactly to end, or stray continuation bytes would be cut off
    // with a space before them. For "a" followed by C2 A0, begin steps back to C2, the length is
    // 2, and end becomes 1.
    if (len != end - begin || !is_unicode_space(c)) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_visible_ascii(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tests before multiplying, so value cannot wrap. With max 255, "256" fails at the 6, as 25 >
    // (255 - 6) / 10 = 24, while "255" passes.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view s, std::int64_t min, std::int64_t max) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Adding 1 before negating keeps the lowest int64 from overflowing: a min of -128 gives 127 + 1
  // = 128.
  const auto limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  const auto magnitude = parse_unsigned(s, limit);
  // parse_unsigned takes a leading plus itself, so "-+5" or "++5" would pass without this check.
  if (!magnitude || (!s.empty() && s.front() == '+')) return std::nullopt;
  // Subtracting 1 before the cast and again after negating reaches the lowest int64, whose
  // magnitude does not fit the signed type.
  if (negative) return *magnitude == 0 ? 0 : -static_cast<std::int64_t>(*magnitude - 1) - 1;
  return static_cast<std::int64_t>(*magnitude);
}

std::string hex(const unsigned char* data, std::size_t size) {
  return mivo_base::hex::encode(std::span<const std::uint8_t>(data, size));
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const auto len = decode_at(s, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string unicode_lower(std::string_view s) { return mivo_base::unicode_case::lower(s); }

std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len > 0 && i + len <= s.size() && is_valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so valid text right after a broken sequence survives: E2 82 41
      // becomes two replacement characters and "A".
      ++i;
    }
  }
  return out;
}

}  // namespace mivo_server::text
