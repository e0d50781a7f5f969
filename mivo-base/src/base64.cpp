#include "mivo_base/base64.hpp"

#include <array>

namespace mivo_base::base64 {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Reverse = std::array<std::int8_t, 256>;

constexpr Reverse make_reverse(std::string_view alphabet) {
  Reverse table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr Reverse kStandardReverse = make_reverse(kStandard);
constexpr Reverse kUrlReverse = make_reverse(kUrl);

bool is_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::optional<std::string> fail(DecodeError* error, DecodeError::Kind kind, unsigned char byte,
                                std::size_t offset) {
  if (error != nullptr) *error = DecodeError{kind, byte, offset};
  return std::nullopt;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes, Alphabet alphabet, Padding padding) {
  const std::string_view symbols = alphabet == Alphabet::standard ? kStandard : kUrl;
  const bool pad = padding == Padding::required;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(symbols[(n >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t n = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
  out.push_back(symbols[(n >> 18) & 63]);
  out.push_back(symbols[(n >> 12) & 63]);
  if (rest == 2) out.push_back(symbols[(n >> 6) & 63]);
  if (pad) out.append(3 - rest, '=');
  return out;
}

std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), alphabet,
                padding);
}

std::optional<std::string> decode(std::string_view text, const DecodeRules& rules, DecodeError* error) {
  using Kind = DecodeError::Kind;
  const Reverse& reverse = rules.alphabet == Alphabet::standard ? kStandardReverse : kUrlReverse;
  if (rules.padding == Padding::required && text.size() % 4 != 0)
    return fail(error, Kind::length, 0, text.size());
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t symbols = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=' && rules.padding != Padding::none) {
      if (rules.padding == Padding::ignored) continue;
      if (rules.padding == Padding::terminates) break;
      if (rules.padding == Padding::required && (i + 4 < text.size() || i % 4 < 2))
        return fail(error, Kind::padding, '=', i);
      const std::size_t after = text.find_first_not_of('=', i);
      if (after != std::string_view::npos) {
        return fail(error, rules.padding == Padding::required ? Kind::symbol : Kind::padding,
                    static_cast<unsigned char>(text[after]), after);
      }
      break;
    }
    if (rules.skip_white_space && is_white_space(c)) continue;
    const std::int8_t v = reverse[static_cast<unsigned char>(c)];
    if (v < 0) return fail(error, c == '=' ? Kind::padding : Kind::symbol, static_cast<unsigned char>(c), i);
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    ++symbols;
    last = i;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (rules.canonical) {
    if (symbols % 4 == 1) return fail(error, Kind::length, 0, text.size());
    if (bits > 0 && (acc & ((1U << bits) - 1)) != 0)
      return fail(error, Kind::last_symbol, static_cast<unsigned char>(text[last]), last);
  }
  return out;
}

}  // namespace mivo_base::base64
