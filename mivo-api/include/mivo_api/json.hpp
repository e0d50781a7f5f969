// Strict JSON reading and the one canonical JSON writer. Pure functions; any thread.
//
// Every body is read as one JSON value: only JSON white space may follow it, arrays and
// objects may nest at most 127 levels, and strings must be valid UTF-8. Messages of read
// failures end with the line and column where reading stopped.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mivo_api/expected.hpp"

namespace mivo_api::json {

inline constexpr int kMaxDepth = 127;

// Reads any JSON value. A key repeated inside one object keeps its last value.
Expected<nlohmann::json, std::string> parse_value(std::string_view body);

// Compact form: no white space, object keys in ascending byte order at every level,
// integers as integers, other numbers in their shortest round-trip form, strings
// escaped only where JSON requires it (lower-case hex), other text as UTF-8.
std::string canonical(const nlohmann::json& value);

// Appends one number as canonical() writes it: the shortest digits that read back to the
// same double, "null" when not finite.
void append_number(std::string& out, double value);

}  // namespace mivo_api::json
