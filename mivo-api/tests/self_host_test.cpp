#include <gtest/gtest.h>

#include "mivo_api/self_host.hpp"

namespace mivo_api::self_host {
namespace {

const std::string kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(SelfHostConfig, NormalisesTokenAndPin) {
  struct Case {
    std::optional<std::string> token, pin;
    std::optional<std::string> want_token, want_pin, want_error;
  } cases[] = {
      {" \n tok\u3000 ", std::nullopt, "tok", std::nullopt, std::nullopt},
      {" \t ", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, " \n" + std::string("0123456789ABCDEF") + kHex64.substr(16) + " ", std::nullopt, kHex64,
       std::nullopt},
      {std::nullopt, "  ", std::nullopt, std::nullopt, std::nullopt},
      {"t", kHex64.substr(1), "t", std::nullopt,
       "pinnedCertSha256 must be 64 hexadecimal characters, got 63 character(s)"},
      {std::nullopt, kHex64.substr(1) + "g", std::nullopt, std::nullopt,
       "pinnedCertSha256 must be 64 hexadecimal characters, got 64 character(s)"},
      {std::nullopt, kHex64.substr(1) + "\u00e9", std::nullopt, std::nullopt,
       "pinnedCertSha256 must be 64 hexadecimal characters, got 64 character(s)"},
  };
  for (const auto& c : cases) {
    auto config = SelfHostConfig::create(c.token, c.pin);
    EXPECT_EQ(config.bearer_token, c.want_token);
    EXPECT_EQ(config.pinned_cert_sha256, c.want_pin);
    EXPECT_EQ(config.pin_error, c.want_error);
  }
}

TEST(SelfHostConfig, CountsCharactersNotBytes) {
  std::string pin;
  for (int i = 0; i < 32; ++i) pin += "\u00e9";  // 64 bytes, 32 characters
  EXPECT_EQ(SelfHostConfig::create(std::nullopt, pin).pin_error,
            "pinnedCertSha256 must be 64 hexadecimal characters, got 32 character(s)");
  std::string grouped;
  for (std::size_t i = 0; i < 32; ++i) {
    if (i != 0) grouped.push_back(':');
    grouped.append(kHex64, i * 2, 2);
  }
  EXPECT_EQ(SelfHostConfig::create(std::nullopt, grouped).pin_error,
            "pinnedCertSha256 must be 64 hexadecimal characters, got 95 character(s)");
}

TEST(CertificatePin, FingerprintAndMatch) {
  const std::string der = "not really DER";
  const std::string fp = certificate_sha256_hex(der);
  EXPECT_EQ(certificate_sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string upper = fp;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(certificate_matches_pin(" " + upper + "\n", der));
  EXPECT_FALSE(certificate_matches_pin(fp.substr(1), der));
  EXPECT_FALSE(certificate_matches_pin("", der));
  EXPECT_FALSE(certificate_matches_pin(kHex64, der));
}

}  // namespace
}  // namespace mivo_api::self_host
