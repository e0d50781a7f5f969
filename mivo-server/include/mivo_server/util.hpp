// Time-stamp text, day keys, hashing and small JSON helpers (the clock is AppState::clock).
// Free of shared state; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace mivo_server::util {

std::string iso8601_from_unix_millis(std::int64_t ms);
// The UTC day (YYYY-MM-DD) holding the Unix time `ms`.
std::string day_key(std::int64_t ms);

std::optional<std::string> str_field(const nlohmann::json& value, std::string_view name);
// The string member `name` of an object, or null when absent or not a string.
const std::string* str_member(const nlohmann::json& value, std::string_view name);

// The JSON value of `kind` in a model's reply: the whole text when it parses as one, else the text
// from the first opening to the last closing bracket of that kind. Text nested deeper than
// `max_depth` brackets is refused before it reaches the parser.
enum class JsonKind { Object, Array };
std::optional<nlohmann::json> json_in_reply(std::string_view text, JsonKind kind,
                                            std::size_t max_depth = SIZE_MAX);

// Cryptographically strong random bytes (per-thread generator seeded from the OS).
void random_bytes(unsigned char* out, std::size_t size);
std::array<unsigned char, 32> sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

}  // namespace mivo_server::util
