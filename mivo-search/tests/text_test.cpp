#include "mivo_search/text.hpp"

#include <gtest/gtest.h>

namespace text = mivo_search::text;

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(text::trim("\u3000\u00a0 a b\t\u2028"), "a b");
  EXPECT_EQ(text::trim(" \n "), "");
  EXPECT_EQ(text::trim("x"), "x");
}

TEST(Text, FullCaseMappings) {
  EXPECT_EQ(text::to_upper("straße"), "STRASSE");
  EXPECT_EQ(text::to_lower("ÉCOLE"), "école");
  EXPECT_EQ(text::to_upper("contaıns"), "CONTAINS");  // dotless i
  EXPECT_EQ(text::to_lower("A\xff"), "a\xff");        // ill-formed bytes pass through
}

TEST(Text, CharacterClassesAndPrefixes) {
  EXPECT_TRUE(text::is_alphanumeric(U'é'));
  EXPECT_TRUE(text::is_numeric(U'²'));
  EXPECT_FALSE(text::is_alphanumeric(U'-'));
  EXPECT_TRUE(text::is_valid_utf8("ok \xef\xbf\xbd"));
  EXPECT_FALSE(text::is_valid_utf8("bad \xc3"));
  EXPECT_EQ(text::scalar_count("aé€"), 3u);
  EXPECT_EQ(text::prefix_scalars("aé€", 2), "aé");
  EXPECT_EQ(text::prefix_bytes("aé€", 2), "a");  // é would be cut in half
}
