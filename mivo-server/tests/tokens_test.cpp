#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <variant>

#include "mivo_server/media_token.hpp"
#include "mivo_server/pairing.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server {
namespace {

using media_token::MediaTokenError;
using media_token::MediaTokenPurpose;

TEST(Pairing, NormalizeCode) {
  const std::pair<const char*, const char*> cases[] = {
      {" 123456-abcd ", "123456-ABCD"},    {"123456abcd", "123456-ABCD"},   {"12 34 56 ab cd", "123456-ABCD"},
      {"123456\u2013abcd", "123456-ABCD"}, {"123456-ABCDE", "123456ABCDE"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pairing::normalize_code(in), out) << in;
  EXPECT_TRUE(pairing::has_code_shape("000042-ZZ29"));
  EXPECT_TRUE(pairing::has_code_shape("123456-IL01"));  // shape only; the store decides
  EXPECT_FALSE(pairing::has_code_shape("12345a-ABCD"));
  EXPECT_FALSE(pairing::has_code_shape("123456-abcd"));
}

TEST(Pairing, GeneratedCodesAndTokens) {
  const unsigned char bytes[12] = {42, 0, 0, 0, 0, 0, 0, 0, 0, 29, 30, 255};
  EXPECT_EQ(pairing::code_from_bytes(bytes), "000042-A9AS");
  for (int i = 0; i < 200; ++i) {
    const auto code = pairing::new_pairing_code();
    ASSERT_TRUE(pairing::has_code_shape(code)) << code;
    EXPECT_EQ(code.substr(7).find_first_of("ILOU01"), std::string::npos) << code;
  }
  const auto token = pairing::new_device_token();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(pairing::token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(pairing::token_hash("ABC"), pairing::token_hash("abc"));
}

// HMAC-SHA256 of `data` under `key`, computed here independently of the code under test.
std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

TEST(MediaToken, SignatureIsAnHmacUnderAKeyDerivedFromThePairingToken) {
  const std::string key = "pairing-token";
  const std::string derived = hmac_sha256(key, "mivo media url signing key v1");
  for (const auto& [purpose, label] :
       {std::pair{MediaTokenPurpose::Upload, "upload"}, std::pair{MediaTokenPurpose::Read, "read"}}) {
    const std::string message = std::string("m1\x1f") + label + "\x1f" + "1000";
    const std::string expected = hex_of(hmac_sha256(derived, message).substr(0, 16));
    EXPECT_EQ(media_token::sign(key, "m1", purpose, 1000), expected) << label;
    // A plain digest over key and message, the classic length-extendable form, is not accepted.
    unsigned char plain[32];
    const std::string concatenated = std::string(key).append("\x1f").append(message);
    SHA256(reinterpret_cast<const unsigned char*>(concatenated.data()), concatenated.size(), plain);
    const std::string plain_sig = hex_of(std::string_view(reinterpret_cast<const char*>(plain), 16));
    EXPECT_EQ(std::get<MediaTokenError>(media_token::verify_at(key, "m1.1000." + plain_sig, purpose, 10)),
              MediaTokenError::BadSignature);
  }
}

TEST(MediaToken, MintAndVerify) {
  const std::string key = "pairing-token";
  // The expiry is the minting time plus the lifetime, at least one second.
  const std::pair<std::int64_t, const char*> lifetimes[] = {
      {60, "m1.5060."}, {0, "m1.5001."}, {-5, "m1.5001."}};
  for (const auto& [lifetime, prefix] : lifetimes) {
    const auto token = media_token::mint(key, "m1", MediaTokenPurpose::Read, lifetime, 5000);
    EXPECT_EQ(token.rfind(prefix, 0), 0u) << token;
    EXPECT_TRUE(std::holds_alternative<std::string>(media_token::verify_at(
        key, token, MediaTokenPurpose::Read, 5000 + std::max<std::int64_t>(lifetime, 1))));
  }
  const auto sig = media_token::sign(key, "m_1-x", MediaTokenPurpose::Upload, 1000);
  EXPECT_EQ(sig.size(), 32u);
  const std::string token = "m_1-x.1000." + sig;
  EXPECT_EQ(std::get<std::string>(media_token::verify_at(key, token, MediaTokenPurpose::Upload, 1000)),
            "m_1-x");
  EXPECT_EQ(std::get<MediaTokenError>(media_token::verify_at(key, token, MediaTokenPurpose::Upload, 1001)),
            MediaTokenError::Expired);
  EXPECT_EQ(std::get<MediaTokenError>(media_token::verify_at(key, token, MediaTokenPurpose::Read, 10)),
            MediaTokenError::BadSignature);
  EXPECT_EQ(std::get<MediaTokenError>(media_token::verify_at("other", token, MediaTokenPurpose::Upload, 10)),
            MediaTokenError::BadSignature);
  // Leading '+' and zeros: the signature covers the parsed value.
  EXPECT_EQ(std::get<std::string>(
                media_token::verify_at(key, "m_1-x.+0001000." + sig, MediaTokenPurpose::Upload, 5)),
            "m_1-x");
  std::string upper = sig;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  if (upper != sig) {
    EXPECT_EQ(std::get<MediaTokenError>(
                  media_token::verify_at(key, "m_1-x.1000." + upper, MediaTokenPurpose::Upload, 5)),
              MediaTokenError::BadSignature);
  }
  for (const std::string& bad : std::vector<std::string>{
           "nodots", "a.b", ".1000." + sig, "m/x.1000." + sig, "m.x.1000." + sig, "m.-." + sig, "m.+." + sig,
           "m.." + sig, "m. 1." + sig, "m.99999999999999999999." + sig})
    EXPECT_EQ(std::get<MediaTokenError>(media_token::verify_at(key, bad, MediaTokenPurpose::Upload, 0)),
              MediaTokenError::Malformed)
        << bad;
  // An expired token with a malformed id is still malformed.
  EXPECT_EQ(
      std::get<MediaTokenError>(media_token::verify_at(key, "m!.1." + sig, MediaTokenPurpose::Upload, 99)),
      MediaTokenError::Malformed);
}

}  // namespace
}  // namespace mivo_server
