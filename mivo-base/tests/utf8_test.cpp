#include "mivo_base/utf8.hpp"

#include <gtest/gtest.h>

namespace utf8 = mivo_base::utf8;

TEST(Utf8, CountsAndCutsByCharacters) {
  struct Case {
    std::string_view text;
    std::size_t count;
    std::size_t n;
    std::string_view first;
  };
  const Case cases[] = {
      {"", 0, 3, ""},
      {"abc", 3, 2, "ab"},
      {"aé€😀", 4, 3, "aé€"},
      {"aé€😀", 4, 4, "aé€😀"},
      {"aé€😀", 4, 0, ""},
      {"😀😀", 2, 1, "😀"},
      // Ill-formed: a stray continuation byte is not counted, but a cut still takes it as a step.
      {"\x80\x80"
       "a",
       1, 1, "\x80\x80"},
      {"a\xc3", 2, 5, "a\xc3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::char_count(c.text), c.count) << c.text;
    EXPECT_EQ(utf8::first_chars(c.text, c.n), c.first) << c.text;
  }
}
