#include "mivo_base/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace mivo_base::utf8 {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size() && count < n; ++count) {
    ++end;
    while (end < text.size() && is_continuation(text[end])) ++end;
  }
  return std::string(text.substr(0, end));
}

bool is_well_formed(std::string_view text) {
  // ICU steps with 32-bit indices: longer text is checked a window at a time, each cut before a
  // lead byte.
  constexpr std::size_t kWindow = std::size_t{1} << 30;
  while (text.size() > kWindow) {
    std::size_t cut = kWindow;
    while (cut > 0 && is_continuation(text[cut])) --cut;
    if (cut == 0 || !is_well_formed(text.substr(0, cut))) return false;
    text.remove_prefix(cut);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps its index itself
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace mivo_base::utf8
