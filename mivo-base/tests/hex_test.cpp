#include "mivo_base/hex.hpp"

#include <gtest/gtest.h>

#include <array>

namespace hex = mivo_base::hex;

TEST(Hex, EncodesEveryByteWithTwoDigits) {
  const std::string all = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
  }();
  const std::string lower = hex::encode(all);
  ASSERT_EQ(lower.size(), 512u);
  EXPECT_EQ(lower.substr(0, 6), "000102");
  EXPECT_EQ(lower.substr(506), "fdfeff");
  EXPECT_EQ(hex::decode(lower), std::vector<std::uint8_t>(all.begin(), all.end()));

  const std::array<std::uint8_t, 3> bytes{0x0a, 0xbc, 0xff};
  EXPECT_EQ(hex::encode(bytes), "0abcff");
  EXPECT_EQ(hex::encode(bytes, hex::Case::upper), "0ABCFF");
  EXPECT_EQ(hex::encode(bytes, hex::Case::upper, " "), "0A BC FF");
  EXPECT_EQ(hex::encode(std::string_view{}, hex::Case::lower, " "), "");
}

TEST(Hex, DecodeRefusesOddLengthsAndForeignCharacters) {
  struct Case {
    std::string_view text;
    hex::Digits digits;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {
      {"", hex::Digits::any_case, std::vector<std::uint8_t>{}},
      {"00ff7F", hex::Digits::any_case, std::vector<std::uint8_t>{0x00, 0xff, 0x7f}},
      {"00ff7F", hex::Digits::lower_only, std::nullopt},
      {"00ff7f", hex::Digits::lower_only, std::vector<std::uint8_t>{0x00, 0xff, 0x7f}},
      {"abc", hex::Digits::any_case, std::nullopt},
      {"0g", hex::Digits::any_case, std::nullopt},
      {"0 ", hex::Digits::any_case, std::nullopt},
      {"+1", hex::Digits::any_case, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hex::decode(c.text, c.digits), c.bytes) << c.text;
  EXPECT_EQ(hex::digit_value('/'), -1);
  EXPECT_EQ(hex::digit_value(':'), -1);
  EXPECT_EQ(hex::digit_value('@'), -1);
  EXPECT_EQ(hex::digit_value('G'), -1);
  EXPECT_EQ(hex::digit_value('F'), 15);
  EXPECT_EQ(hex::digit_value('F', hex::Digits::lower_only), -1);
}

TEST(Hex, UuidTextGroupsSixteenBytes) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(hex::uuid_text(bytes), "00112233-4455-6677-8899-aabbccddeeff");
}
