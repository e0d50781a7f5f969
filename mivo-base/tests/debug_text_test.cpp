#include "mivo_base/debug_text.hpp"

#include <gtest/gtest.h>

TEST(DebugText, QuotesAndEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
      {std::string_view("\0\x1b\x7f", 3), R"("\u{0}\u{1b}\u{7f}")"},
      {"é\xff", "\"é\xff\""},
      {R"(say "hi"\)", R"("say \"hi\"\\")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string_view("\x01\x1f", 2), R"("\u{1}\u{1f}")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mivo_base::text::debug_quoted(in), out) << out;
}
