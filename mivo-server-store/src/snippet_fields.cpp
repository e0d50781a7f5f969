#include "mivo_server_store/snippet_fields.hpp"

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace mivo_server_store::service {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// Bytes of the well-formed UTF-8 sequence starting at s[i] (a byte of 0x80 or more); 0 when it is
// ill-formed as the JSON parser judges it (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return i + k < s.size() && at(k) >= lo && at(k) <= hi;
  };
  const unsigned lead = at(0);
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3)
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// The four hex digits at s[i], or -1.
long hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const char c = s[i + k];
    long digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The escape after the backslash at s[i] appended to `out`; the index after it, or npos when the
// parser would refuse it.
std::size_t read_escape(std::string_view s, std::size_t i, std::string& out) {
  if (i + 1 >= s.size()) return std::string_view::npos;
  switch (s[i + 1]) {
    case '"':
      out.push_back('"');
      return i + 2;
    case '\\':
      out.push_back('\\');
      return i + 2;
    case '/':
      out.push_back('/');
      return i + 2;
    case 'b':
      out.push_back('\b');
      return i + 2;
    case 'f':
      out.push_back('\f');
      return i + 2;
    case 'n':
      out.push_back('\n');
      return i + 2;
    case 'r':
      out.push_back('\r');
      return i + 2;
    case 't':
      out.push_back('\t');
      return i + 2;
    case 'u':
      break;
    default:
      return std::string_view::npos;
  }
  const long unit = hex4(s, i + 2);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return std::string_view::npos;
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_code_point(out, static_cast<std::uint32_t>(unit));
    return i + 6;
  }
  // A high surrogate must be followed by an escaped low one.
  if (i + 7 >= s.size() || s[i + 6] != '\\' || s[i + 7] != 'u') return std::string_view::npos;
  const long low = hex4(s, i + 8);
  if (low < 0xDC00 || low > 0xDFFF) return std::string_view::npos;
  append_code_point(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                             (static_cast<std::uint32_t>(low) - 0xDC00));
  return i + 12;
}

// The string whose opening quote is s[i], decoded into `out`; the index after its closing quote, or
// npos when the parser would refuse it.
std::size_t read_string(std::string_view s, std::size_t i, std::string& out) {
  std::size_t run = ++i;  // start of the bytes copied as they are
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      out.append(s.substr(run, i - run));
      return i + 1;
    }
    if (c == '\\') {
      out.append(s.substr(run, i - run));
      i = read_escape(s, i, out);
      if (i == std::string_view::npos) return i;
      run = i;
    } else if (c < 0x20) {
      return std::string_view::npos;
    } else if (c < 0x80) {
      ++i;
    } else {
      const std::size_t n = sequence_length(s, i);
      if (n == 0) return std::string_view::npos;
      i += n;
    }
  }
  return std::string_view::npos;
}

// An array of strings and nulls read in one pass; none when the text holds anything else.
std::optional<SnippetFields> read_plain_array(std::string_view s) {
  SnippetFields fields;
  std::size_t i = skip_space(s, 0);
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  i = skip_space(s, i + 1);
  if (i < s.size() && s[i] == ']')
    return skip_space(s, i + 1) == s.size() ? std::optional(fields) : std::nullopt;
  std::string discarded;
  for (std::size_t k = 0;; ++k) {
    if (i < s.size() && s[i] == '"') {
      discarded.clear();
      std::string& out = k < fields.size() ? fields[k].emplace() : discarded;
      i = read_string(s, i, out);
      if (i == std::string_view::npos) return std::nullopt;
    } else if (s.substr(i, 4) == "null") {
      i += 4;
    } else {
      return std::nullopt;
    }
    i = skip_space(s, i);
    if (i >= s.size()) return std::nullopt;
    if (s[i] == ']') break;
    if (s[i] != ',') return std::nullopt;
    i = skip_space(s, i + 1);
  }
  if (skip_space(s, i + 1) != s.size()) return std::nullopt;
  return fields;
}

}  // namespace

SnippetFields read_snippet_fields(std::string_view json_array) {
  if (auto plain = read_plain_array(json_array)) return std::move(*plain);
  SnippetFields fields;
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(json_array);
  } catch (const nlohmann::json::exception&) {
    return fields;
  }
  if (!parsed.is_array()) return fields;
  for (std::size_t k = 0; k < fields.size() && k < parsed.size(); ++k)
    if (parsed[k].is_string()) fields[k] = std::move(parsed[k].get_ref<std::string&>());
  return fields;
}

}  // namespace mivo_server_store::service
