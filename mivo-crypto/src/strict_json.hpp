// Strict reading of the small JSON objects of the companion protocol: exactly one value followed
// only by whitespace, valid UTF-8, and no key repeated within any object. Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivo_crypto::detail {

// The parsed object, or nothing when the text breaks any rule above or is not an object.
std::optional<nlohmann::json> parse_object(std::string_view text);

// A JSON integer within the signed 64-bit range; fractions, exponents and floats are refused.
std::optional<int64_t> as_int64(const nlohmann::json& value);

// Member `key` when it holds a string.
const std::string* string_member(const nlohmann::json& object, const char* key);

}  // namespace mivo_crypto::detail
