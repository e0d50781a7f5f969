// Proleptic Gregorian dates as day numbers since 1970-01-01, over the whole 64-bit range (the
// calendar repeats every 400 years, so <chrono> does the work on one 400-year cycle). Pure; any
// thread.
#pragma once

#include <cstdint>

namespace mivo_base::civil {

struct Date {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31

  bool operator==(const Date&) const = default;
};

// Months outside 1-12 roll into neighbouring years; days past a month's end (or before its
// first) run on into the neighbouring months.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

Date civil_from_days(std::int64_t days);

// Division rounding towards negative infinity (b > 0), for splitting time stamps into days.
std::int64_t floor_div(std::int64_t a, std::int64_t b);

}  // namespace mivo_base::civil
