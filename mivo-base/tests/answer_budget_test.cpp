#include <gtest/gtest.h>

#include "mivo_base/answer_budget.hpp"

namespace mivo_base::answer_budget {
namespace {

// The cap of a core request from its method and URL alone.
TEST(AnswerBudget, ACoreRequestsCapFollowsItsKindAndLimit) {
  struct Case {
    const char* method;
    const char* url;
    std::uint64_t cap;
  };
  const Case cases[] = {
      {"GET", "https://h/v2/bookmarks?limit=300&cursor=c", page(300, Item::save)},
      {"GET", "https://h/v2/bookmarks", page(200, Item::save)},
      {"GET", "https://h/v2/bookmarks/?cursor=a&limit=20", page(20, Item::save)},
      {"GET", "https://h/v2/home?limit=abc", page(200, Item::save)},
      {"GET", "https://h/v2/home#limit=5000", page(200, Item::save)},
      {"GET", "http://127.0.0.1:8/api/sync/changes?since=9&limit=200", page(200, Item::changeEntry)},
      {"GET", "https://h/v2/bookmarks/b1", kOneRecord},
      {"GET", "https://h/v2/homepage?limit=4000", kOneRecord},
      {"PATCH", "https://h/v2/bookmarks?limit=4000", kOneRecord},
      {"GET", "", kOneRecord},
  };
  for (const Case& c : cases) EXPECT_EQ(forCoreRequest(c.method, c.url), c.cap) << c.method << " " << c.url;
  static_assert(forCoreRequest("GET", "https://h/v2/bookmarks?limit=1000") == page(1000, Item::save));
}

}  // namespace
}  // namespace mivo_base::answer_budget
