// Base64 (RFC 4648) in the standard and the URL-safe alphabet. Decoders differ in what they let
// through, so each caller states its rules; see DecodeRules. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mivo_base::base64 {

// "+/" (standard) or "-_" (URL-safe) for values 62 and 63.
enum class Alphabet { standard, url };

enum class Padding {
  none,        // encode: no '='; decode: '=' is refused like any other foreign character
  required,    // encode: pad to whole quanta; decode: whole quanta, '=' only at the end of the last
  trailing,    // decode: a run of '=' at the very end is dropped, '=' elsewhere is refused
  terminates,  // decode: the first '=' ends the text, whatever follows it is not read
  ignored,     // decode: '=' is skipped wherever it stands
};

struct DecodeRules {
  Alphabet alphabet = Alphabet::standard;
  Padding padding = Padding::required;
  // Tab, line feed, form feed, carriage return and space are skipped.
  bool skip_white_space = false;
  // A lone final symbol and non-zero left-over bits are refused, so that no two texts decode alike.
  bool canonical = true;
};

struct DecodeError {
  enum class Kind {
    length,       // the text's length is impossible; offset is the length
    padding,      // '=' where it may not stand
    symbol,       // a character outside the alphabet
    last_symbol,  // the last symbol leaves non-zero bits over
  };
  Kind kind = Kind::symbol;
  unsigned char byte = 0;  // the offending character (not for length)
  std::size_t offset = 0;
};

std::string encode(std::span<const std::uint8_t> bytes, Alphabet alphabet, Padding padding);
std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding);

// The decoded bytes, or none with `*error` (when given) saying why.
std::optional<std::string> decode(std::string_view text, const DecodeRules& rules,
                                  DecodeError* error = nullptr);

}  // namespace mivo_base::base64
