#include "mivo_base/civil.hpp"

#include <gtest/gtest.h>

namespace civil = mivo_base::civil;

TEST(Civil, KnownDates) {
  struct Case {
    civil::Date date;
    std::int64_t days;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0},
      {{1969, 12, 31}, -1},
      {{2000, 2, 29}, 11016},
      {{2000, 3, 1}, 11017},
      {{1900, 3, 1}, -25508},
      {{2024, 12, 31}, 20088},
      {{0, 1, 1}, -719528},
      {{-1, 12, 31}, -719529},
      {{10000, 1, 1}, 2932897},
      {{-40000, 6, 15}, -15329062},
      {{1000000, 1, 1}, 364522972},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(civil::days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.date.year;
    EXPECT_EQ(civil::civil_from_days(c.days), c.date) << c.days;
  }
}

TEST(Civil, MonthsAndDaysOutOfRangeRunOn) {
  EXPECT_EQ(civil::days_from_civil(2023, 13, 1), civil::days_from_civil(2024, 1, 1));
  EXPECT_EQ(civil::days_from_civil(2024, 0, 1), civil::days_from_civil(2023, 12, 1));
  EXPECT_EQ(civil::days_from_civil(2024, -11, 1), civil::days_from_civil(2023, 1, 1));
  EXPECT_EQ(civil::days_from_civil(2023, 2, 29), civil::days_from_civil(2023, 3, 1));
  EXPECT_EQ(civil::days_from_civil(2024, 3, 0), civil::days_from_civil(2024, 2, 29));
}

TEST(Civil, EveryDayOfFourCenturiesRoundTrips) {
  const std::int64_t start = civil::days_from_civil(1800, 1, 1);
  civil::Date previous = civil::civil_from_days(start - 1);
  for (std::int64_t day = start; day < start + 146097; ++day) {
    const civil::Date d = civil::civil_from_days(day);
    ASSERT_EQ(civil::days_from_civil(d.year, d.month, d.day), day);
    ASSERT_TRUE(d.day == previous.day + 1 || d.day == 1) << day;
    previous = d;
  }
}

TEST(Civil, FloorDivRoundsDown) {
  EXPECT_EQ(civil::floor_div(7, 2), 3);
  EXPECT_EQ(civil::floor_div(-7, 2), -4);
  EXPECT_EQ(civil::floor_div(-8, 2), -4);
  EXPECT_EQ(civil::floor_div(0, 86400), 0);
  EXPECT_EQ(civil::floor_div(-1, 86400), -1);
}
