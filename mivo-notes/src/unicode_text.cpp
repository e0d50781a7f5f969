#include "unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace mivo_notes::text {

int32_t next_code_point(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto i = static_cast<int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  pos = static_cast<size_t>(i);
  return c;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (const char ch : text) {
    if (static_cast<uint8_t>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

bool is_white_space(int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

bool is_alphanumeric(int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t pos = begin;
    if (!is_white_space(next_code_point(text, pos))) break;
    begin = pos;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t pos = start;
    const int32_t c = next_code_point(text, pos);
    if (pos != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t scalar_count(std::string_view text) {
  size_t count = 0;
  for_each_code_point(text, [&](int32_t, size_t, size_t) { ++count; });
  return count;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  size_t piece = std::string_view::npos;
  for_each_code_point(text, [&](int32_t c, size_t begin, size_t end) {
    if (is_white_space(c)) {
      if (piece != std::string_view::npos) out.push_back(text.substr(piece, begin - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = begin;
    }
    (void)end;
  });
  if (piece != std::string_view::npos) out.push_back(text.substr(piece));
  return out;
}

}  // namespace mivo_notes::text
