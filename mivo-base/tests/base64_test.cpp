#include "mivo_base/base64.hpp"

#include <gtest/gtest.h>

namespace b64 = mivo_base::base64;
using Kind = b64::DecodeError::Kind;

namespace {

// Each rule set as one of the decoders in the code base uses it.
constexpr b64::DecodeRules kStrictPadded{};  // backup key material
constexpr b64::DecodeRules kStrictUrl{b64::Alphabet::url, b64::Padding::none, false, true};
constexpr b64::DecodeRules kTrailing{b64::Alphabet::standard, b64::Padding::trailing, false, false};
constexpr b64::DecodeRules kTerminates{b64::Alphabet::standard, b64::Padding::terminates, false, false};
constexpr b64::DecodeRules kPem{b64::Alphabet::standard, b64::Padding::ignored, true, false};

}  // namespace

TEST(Base64, EncodesWithAndWithoutPadding) {
  struct Case {
    std::string_view bytes, standard, url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b64::encode(c.bytes, b64::Alphabet::standard, b64::Padding::required), c.standard);
    EXPECT_EQ(b64::encode(c.bytes, b64::Alphabet::url, b64::Padding::none), c.url);
    EXPECT_EQ(b64::decode(c.standard, kStrictPadded), std::string(c.bytes));
    EXPECT_EQ(b64::decode(c.url, kStrictUrl), std::string(c.bytes));
  }
}

TEST(Base64, EachRuleSetAcceptsWhatItShould) {
  struct Case {
    std::string_view text;
    const b64::DecodeRules* rules;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      // Strict URL-safe: no padding, no standard symbols, no impossible length or stray bits.
      {"Zg", &kStrictUrl, "f"},
      {"Zg==", &kStrictUrl, std::nullopt},
      {"+/+/", &kStrictUrl, std::nullopt},
      {"Zm9vY", &kStrictUrl, std::nullopt},
      {"Zh", &kStrictUrl, std::nullopt},
      {"Zg ", &kStrictUrl, std::nullopt},
      // Trailing padding dropped, anything else foreign refused, stray bits let through.
      {"Zg==", &kTrailing, "f"},
      {"Zg", &kTrailing, "f"},
      {"Zh", &kTrailing, "f"},
      {"Zg=A", &kTrailing, std::nullopt},
      {"Zg=\n", &kTrailing, std::nullopt},
      {"Z-", &kTrailing, std::nullopt},
      // The first '=' ends the text.
      {"Zg==garbage!", &kTerminates, "f"},
      {"Zm9v!", &kTerminates, std::nullopt},
      // PEM bodies: white space and '=' skipped anywhere.
      {"Zm9v\r\nYmFy\n", &kPem, "foobar"},
      {"Zg=\t=", &kPem, "f"},
      {"Zm9v.", &kPem, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(b64::decode(c.text, *c.rules), c.bytes) << c.text;
}

TEST(Base64, StrictPaddedDecodeSaysWhereItFailed) {
  struct Case {
    std::string_view text;
    Kind kind;
    unsigned char byte;
    std::size_t offset;
  };
  const Case cases[] = {
      {"Zg=", Kind::length, 0, 3},         {"Z===", Kind::padding, '=', 1},
      {"Zg==Zg==", Kind::padding, '=', 2}, {"Zg=A", Kind::symbol, 'A', 3},
      {"Zm9v!m9v", Kind::symbol, '!', 4},  {"Zh==", Kind::last_symbol, 'h', 1},
      {"Zm9=", Kind::last_symbol, '9', 2},
  };
  for (const auto& c : cases) {
    b64::DecodeError error;
    EXPECT_EQ(b64::decode(c.text, kStrictPadded, &error), std::nullopt) << c.text;
    EXPECT_EQ(error.kind, c.kind) << c.text;
    EXPECT_EQ(error.byte, c.byte) << c.text;
    EXPECT_EQ(error.offset, c.offset) << c.text;
  }
}

TEST(Base64, RoundTripsEveryLengthInBothAlphabets) {
  std::string bytes;
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(b64::decode(b64::encode(bytes, b64::Alphabet::standard, b64::Padding::required), kStrictPadded),
              bytes);
    EXPECT_EQ(b64::decode(b64::encode(bytes, b64::Alphabet::url, b64::Padding::none), kStrictUrl), bytes);
    bytes.push_back(static_cast<char>(n * 37 + 200));
  }
}
