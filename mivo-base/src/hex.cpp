#include "mivo_base/hex.hpp"

namespace mivo_base::hex {
namespace {

constexpr std::string_view kLower = "0123456789abcdef";
constexpr std::string_view kUpper = "0123456789ABCDEF";

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes, Case letters, std::string_view separator) {
  std::string out;
  out.reserve(bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += separator;
    append(out, bytes[i], letters);
  }
  return out;
}

std::string encode(std::string_view bytes, Case letters, std::string_view separator) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters,
                separator);
}

void append(std::string& out, std::uint8_t byte, Case letters) {
  const std::string_view digits = letters == Case::lower ? kLower : kUpper;
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

int digit_value(char c, Digits digits) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (digits == Digits::any_case && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text, Digits digits) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = digit_value(text[2 * i], digits);
    const int lo = digit_value(text[2 * i + 1], digits);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return out;
}

std::string uuid_text(std::span<const std::uint8_t, 16> bytes) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append(out, bytes[i]);
  }
  return out;
}

}  // namespace mivo_base::hex
