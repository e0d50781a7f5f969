#include "mivo_base/string_growth.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using mivo_base::append_in_place;

// The bytes written land after what the string held, at their place, and the string keeps them
// whether it had room already or must grow; a fill that fails leaves it as it was.
TEST(StringGrowth, AppendsWhatTheFillWritesOrNothing) {
  struct Case {
    const char* what;
    std::string before;
    std::size_t reserve;
    std::size_t size;
    bool fills;
  };
  const Case cases[] = {
      {"into an empty string", "", 0, 100, true},
      {"within the room reserved", "head,", 4096, 3000, true},
      {"past the room reserved", "head,", 16, 70000, true},
      {"nothing", "head,", 0, 0, true},
      {"a failed fill within the room", "head,", 4096, 3000, false},
      {"a failed fill past the room", std::string(40, 'h'), 0, 70000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = c.before;
    out.reserve(c.reserve);
    const auto fill = [&](char* at) {
      if (!c.fills) {
        std::memset(at, 'x', c.size);  // a fill that fails part way has written some of it
        return false;
      }
      for (std::size_t i = 0; i < c.size; ++i) at[i] = static_cast<char>('a' + i % 26);
      return true;
    };
    EXPECT_EQ(append_in_place(out, c.size, fill), c.fills);
    if (!c.fills) {
      EXPECT_EQ(out, c.before);
      continue;
    }
    ASSERT_EQ(out.size(), c.before.size() + c.size);
    EXPECT_EQ(out.compare(0, c.before.size(), c.before), 0);
    for (std::size_t i = 0; i < c.size; ++i)
      ASSERT_EQ(out[c.before.size() + i], static_cast<char>('a' + i % 26)) << i;
    EXPECT_EQ(out.c_str()[out.size()], '\0');
  }
}

}  // namespace
