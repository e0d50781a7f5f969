// Hexadecimal text of bytes and back. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_base::hex {

enum class Case { lower, upper };
// Which letter digits a decoder takes: "a-f" only, or "a-f" and "A-F".
enum class Digits { lower_only, any_case };

// Two digits per byte, `separator` between bytes ("", or " " for a readable dump).
std::string encode(std::span<const std::uint8_t> bytes, Case letters = Case::lower,
                   std::string_view separator = {});
std::string encode(std::string_view bytes, Case letters = Case::lower, std::string_view separator = {});

// Appends the two digits of one byte.
void append(std::string& out, std::uint8_t byte, Case letters = Case::lower);

// 0-15 for a hexadecimal digit, else -1.
int digit_value(char c, Digits digits = Digits::any_case);

// The bytes of an even-length run of digits; none for an odd length or any other character.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text, Digits digits = Digits::any_case);

// 16 bytes as lower-case 8-4-4-4-12 UUID text.
std::string uuid_text(std::span<const std::uint8_t, 16> bytes);

}  // namespace mivo_base::hex
