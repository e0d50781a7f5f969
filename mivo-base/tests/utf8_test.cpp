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

TEST(Utf8, TellsWellFormedTextFromIllFormed) {
  struct Case {
    std::string_view text;
    bool well_formed;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},  // é € 😀
      {"\xef\xbf\xbd", true},                           // U+FFFD itself
      {std::string_view("a\0b", 3), true},
      {"\x80", false},              // stray continuation byte
      {"a\xc3", false},             // cut short
      {"\xc0\xaf", false},          // overlong '/'
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::is_well_formed(c.text), c.well_formed) << c.text;
}
