// P-256 and digest wrappers against published vectors.
#include "primitives.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mivo_crypto::detail {
namespace {

template <size_t N>
std::array<uint8_t, N> FromHex(std::string_view hex) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i)
    out[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

// RFC 6979, appendix A.2.5 (P-256).
constexpr std::string_view kPrivate = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
constexpr std::string_view kPublic =
    "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";

TEST(PrimitivesTest, DeterministicSignaturesMatchRfc6979Vectors) {
  const auto scalar = FromHex<32>(kPrivate);
  const auto point = FromHex<65>(kPublic);
  ASSERT_EQ(public_point(scalar), point);
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"sample",
       "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test",
       "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  for (const auto& [message, expected] : cases) {
    const Digest digest = sha256(as_bytes(message));
    const auto signature = sign_digest(scalar, digest);
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(*signature, FromHex<64>(expected)) << message;
    EXPECT_TRUE(verify_digest(point, *signature, digest));
  }
}

TEST(PrimitivesTest, VerificationRefusesAlteredOrOutOfRangeSignatures) {
  const auto scalar = FromHex<32>(kPrivate);
  const auto point = FromHex<65>(kPublic);
  const Digest digest = sha256(as_bytes("sample"));
  const RawSignature good = *sign_digest(scalar, digest);

  RawSignature flipped = good;
  flipped[40] ^= 1;
  EXPECT_FALSE(verify_digest(point, flipped, digest));
  EXPECT_FALSE(verify_digest(point, good, sha256(as_bytes("other"))));
  RawSignature zero_r = good;
  std::fill(zero_r.begin(), zero_r.begin() + 32, 0);
  EXPECT_FALSE(verify_digest(point, zero_r, digest));
  // s equal to the group order is out of range even though s mod n would be 0.
  RawSignature order_s = good;
  const auto order = FromHex<32>("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  std::copy(order.begin(), order.end(), order_s.begin() + 32);
  EXPECT_FALSE(verify_digest(point, order_s, digest));
}

TEST(PrimitivesTest, PointDecodingAcceptsOnlySec1PointsOnTheCurve) {
  const auto point = FromHex<65>(kPublic);
  EXPECT_EQ(decode_point(point), point);
  std::array<uint8_t, 33> compressed{};
  compressed[0] = static_cast<uint8_t>(0x02 | (point[64] & 1));
  std::copy(point.begin() + 1, point.begin() + 33, compressed.begin() + 1);
  EXPECT_EQ(decode_point(compressed), point);

  auto hybrid = point;
  hybrid[0] = static_cast<uint8_t>(0x06 | (point[64] & 1));
  EXPECT_FALSE(decode_point(hybrid).has_value());
  auto off_curve = point;
  off_curve[64] ^= 1;
  EXPECT_FALSE(decode_point(off_curve).has_value());
  EXPECT_FALSE(decode_point(std::span(point).first(64)).has_value());
  EXPECT_FALSE(decode_point({}).has_value());
}

TEST(PrimitivesTest, ScalarRangeIsOneToOrderMinusOne) {
  EXPECT_FALSE(scalar_in_range(std::array<uint8_t, 32>{}));
  EXPECT_FALSE(
      scalar_in_range(FromHex<32>("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551")));
  EXPECT_TRUE(
      scalar_in_range(FromHex<32>("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632550")));
  std::array<uint8_t, 32> one{};
  one[31] = 1;
  EXPECT_TRUE(scalar_in_range(one));
}

TEST(PrimitivesTest, RandomUuidsAreVersion4LowerCase) {
  const auto a = random_uuid_v4(*system_random());
  const auto b = random_uuid_v4(*system_random());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 36u);
  EXPECT_EQ((*a)[14], '4');
  EXPECT_NE(std::string("89ab").find((*a)[19]), std::string::npos);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef-"), std::string::npos);
}

}  // namespace
}  // namespace mivo_crypto::detail
