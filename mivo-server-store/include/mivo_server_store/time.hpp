// Time representation of the store: REAL seconds since the epoch (millisecond precision) in columns,
// YYYY-MM-DDTHH:MM:SS.mmmZ text in JSON documents. Pure functions (the clock is clock.hpp); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mivo_server_store::time {

std::string format_iso8601(double seconds);
std::string iso8601_from_unix_millis(std::int64_t millis);
std::optional<double> parse_iso8601(std::string_view text);
// A number above 1e11 in magnitude is milliseconds, any other number seconds; a string is ISO-8601.
std::optional<double> json_time_seconds(const nlohmann::json* value);
// Shortest decimal text that reads back to the same double, never with an exponent.
std::string decimal_seconds(double seconds);
// Seconds to whole milliseconds, halves away from zero.
std::int64_t to_millis(double seconds);

}  // namespace mivo_server_store::time
