#include "mivo_base/percent.hpp"

#include <gtest/gtest.h>

namespace percent = mivo_base::percent;

TEST(Percent, EncodesAllButUnreservedBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"Az09-._~", "Az09-._~"},
      {"a b", "a%20b"}, {"+/?&=#%", "%2B%2F%3F%26%3D%23%25"},
      {"é", "%C3%A9"},  {std::string_view("\0\x7f", 2), "%00%7F"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent::encode(in), out) << in;
}

TEST(Percent, DecodeKeepsInvalidEscapesAsTyped) {
  struct Case {
    std::string_view in;
    percent::Plus plus;
    std::string_view out;
  };
  const Case cases[] = {
      {"a%20b", percent::Plus::literal, "a b"},     {"%c3%A9", percent::Plus::literal, "é"},
      {"a+b", percent::Plus::literal, "a+b"},       {"a+b", percent::Plus::space, "a b"},
      {"%2B", percent::Plus::space, "+"},           {"%", percent::Plus::literal, "%"},
      {"%4", percent::Plus::literal, "%4"},         {"%41", percent::Plus::literal, "A"},
      {"%zz%4g", percent::Plus::literal, "%zz%4g"}, {"%%41", percent::Plus::literal, "%A"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent::decode(c.in, c.plus), c.out) << c.in;
  EXPECT_EQ(percent::decode(percent::encode("blade runner/é&=~")), "blade runner/é&=~");
}
