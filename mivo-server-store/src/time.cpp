#include "mivo_server_store/time.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mivo_base/civil.hpp"

namespace mivo_server_store::time {
namespace {

using mivo_base::civil::civil_from_days;
using mivo_base::civil::days_from_civil;
using mivo_base::civil::floor_div;

std::string format_parts(std::int64_t whole_seconds, std::int64_t millis) {
  const std::int64_t days = floor_div(whole_seconds, 86400);
  const std::int64_t sod = whole_seconds - days * 86400;
  const auto c = civil_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(c.year), c.month, c.day, static_cast<long long>(sod / 3600),
                static_cast<long long>(sod % 3600 / 60), static_cast<long long>(sod % 60),
                static_cast<long long>(millis));
  return buf;
}

// A signed decimal integer filling the whole slice (optional sign, then digits).
std::optional<std::int64_t> parse_int(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

}  // namespace

std::string format_iso8601(double seconds) {
  double whole = std::floor(seconds);
  auto ms = static_cast<std::int64_t>(std::round((seconds - whole) * 1000.0));
  if (ms >= 1000) {
    ms = 0;
    whole += 1;
  }
  return format_parts(static_cast<std::int64_t>(whole), ms);
}

std::string iso8601_from_unix_millis(std::int64_t millis) {
  const std::int64_t secs = floor_div(millis, 1000);
  return format_parts(secs, millis - secs * 1000);
}

std::optional<double> parse_iso8601(std::string_view t) {
  if (t.size() < 19) return std::nullopt;
  const auto year = parse_int(t.substr(0, 4));
  if (t[4] != '-' || t[7] != '-') return std::nullopt;
  const auto month = parse_int(t.substr(5, 2));
  const auto day = parse_int(t.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  if (t[13] != ':' || t[16] != ':') return std::nullopt;
  const auto hour = parse_int(t.substr(11, 2));
  const auto minute = parse_int(t.substr(14, 2));
  const auto second = parse_int(t.substr(17, 2));
  if (!hour || !minute || !second) return std::nullopt;

  double fraction = 0;
  std::size_t zone = 19;
  if (t.size() > 19 && t[19] == '.') {
    std::size_t end = 20;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end > 20) fraction = std::strtod(("0." + std::string(t.substr(20, end - 20))).c_str(), nullptr);
    zone = end;
  }
  std::int64_t offset = 0;
  if (zone < t.size()) {
    const char z = t[zone];
    if (z == '+' || z == '-') {
      if (zone + 3 > t.size()) return std::nullopt;
      const auto oh = parse_int(t.substr(zone + 1, 2));
      if (!oh) return std::nullopt;
      std::size_t mpos = zone + 3;
      if (mpos < t.size() && t[mpos] == ':') ++mpos;
      std::int64_t om = 0;
      if (mpos + 2 <= t.size()) om = parse_int(t.substr(mpos, 2)).value_or(0);
      offset = (z == '+' ? 1 : -1) * (*oh * 3600 + om * 60);
    } else if (z != 'Z' && z != 'z') {
      return std::nullopt;
    }
  }
  const std::int64_t days = days_from_civil(*year, *month, *day);
  const std::int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  return static_cast<double>(secs) + fraction;
}

std::optional<double> json_time_seconds(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) {
    const double v = value->get<double>();
    return std::fabs(v) > 1e11 ? v / 1000.0 : v;
  }
  if (value->is_string()) return parse_iso8601(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::string decimal_seconds(double seconds) {
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::int64_t to_millis(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }

}  // namespace mivo_server_store::time
