// Clock, time-stamp text, day keys, ids, hashing and small JSON helpers.
// Free of shared state; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace mivo_server::util {

std::int64_t unix_millis();  // 0 before 1970
std::int64_t unix_seconds();
std::string iso8601_from_unix_millis(std::int64_t ms);
std::string now_iso8601();
std::string today_day_key();
std::string new_id();  // random version-4 UUID, lower-case hyphenated

void merge_shallow(nlohmann::json& target, const nlohmann::json& patch);
std::optional<std::string> str_field(const nlohmann::json& value, std::string_view name);
// The string member `name` of an object, or null when absent or not a string.
const std::string* str_member(const nlohmann::json& value, std::string_view name);

// Cryptographically strong random bytes (per-thread generator seeded from the OS).
void random_bytes(unsigned char* out, std::size_t size);
std::array<unsigned char, 32> sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

}  // namespace mivo_server::util
