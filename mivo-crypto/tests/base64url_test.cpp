#include "mivo_crypto/base64url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo_crypto::base64url {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64UrlTest, EncodesWithoutPaddingAndDecodesBack) {
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {Bytes(""), ""},
      {Bytes("f"), "Zg"},
      {Bytes("fo"), "Zm8"},
      {Bytes("foo"), "Zm9v"},
      {Bytes("foob"), "Zm9vYg"},
      {Bytes("fooba"), "Zm9vYmE"},
      {Bytes("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff, 0xbf}, "-_-_"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode(bytes), text);
    EXPECT_EQ(decode(text), bytes) << text;
  }
}

TEST(Base64UrlTest, DecoderRefusesEverythingButCanonicalUnpaddedText) {
  for (const char* bad :
       {"Zg==", "Zm8=", "+_-_", "/_-_", "Z", "Zh", "Zm9", "Zm 9v", "Zm9v\n", "Zm\xc3\xa9v"}) {
    EXPECT_FALSE(decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace mivo_crypto::base64url
