#include "mivo_base/unicode_case.hpp"

#include <gtest/gtest.h>

TEST(UnicodeCase, LowerUsesFullRootLocaleMapping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Hello WORLD 42", "hello world 42"},
      {"ÉCOLE", "école"},
      {"ΣΊΣΥΦΟΣ", "σίσυφος"},
      {"İ", "i̇"},
      {"ẞ", "ß"},
      {"A\xff", "a\xef\xbf\xbd"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mivo_base::unicode_case::lower(in), out) << in;
}
