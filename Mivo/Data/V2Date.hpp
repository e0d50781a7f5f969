// Dates of v2 data: epoch seconds or milliseconds (as numbers or numeric texts), ISO 8601
// internet date-times with or without fractional seconds, and "yyyy-MM-dd HH:mm:ss[.SSS]" with
// a zone. Points in time are seconds since 1970-01-01 00:00:00 UTC. Stateless; any thread.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <string_view>

namespace mivo {

// None for anything it cannot read: an absent or null value, an object, an array, an empty
// or unreadable text, or a number that is not a finite decimal.
std::optional<double> parseV2Date(const std::optional<QVariant>& value);
std::optional<double> parseV2DateText(std::string_view text);

// ISO 8601 internet date-time with milliseconds in UTC, ending in "Z".
QString formatV2Date(double epochSeconds);

}  // namespace mivo
