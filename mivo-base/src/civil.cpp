#include "mivo_base/civil.hpp"

#include <chrono>

namespace mivo_base::civil {
namespace {

constexpr std::int64_t kYearsPerCycle = 400;
constexpr std::int64_t kDaysPerCycle = 146097;

}  // namespace

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year += floor_div(month - 1, 12);
  month -= floor_div(month - 1, 12) * 12;
  const std::int64_t cycles = floor_div(year, kYearsPerCycle);
  const std::chrono::year_month_day first{std::chrono::year{static_cast<int>(year - cycles * kYearsPerCycle)},
                                          std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{1}};
  return std::chrono::sys_days{first}.time_since_epoch().count() + cycles * kDaysPerCycle + (day - 1);
}

Date civil_from_days(std::int64_t days) {
  const std::int64_t cycles = floor_div(days, kDaysPerCycle);
  const std::chrono::year_month_day date{
      std::chrono::sys_days{std::chrono::days{days - cycles * kDaysPerCycle}}};
  return {static_cast<int>(date.year()) + cycles * kYearsPerCycle, static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day())};
}

}  // namespace mivo_base::civil
