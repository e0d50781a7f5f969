#include "mivo_backup/phrase.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "mivo_backup/crypto.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Decodes a phrase back to its 132 bits and checks the 4-bit checksum.
bool checksum_holds(const std::string& text) {
  const auto list = phrase::word_list();
  const std::vector<std::string> words = split(text);
  if (words.size() != 12) return false;
  std::array<std::uint8_t, 17> bits{};
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto it = std::find(list.begin(), list.end(), words[w]);
    if (it == list.end()) return false;
    const auto index = static_cast<unsigned>(it - list.begin());
    for (int b = 0; b < 11; ++b) {
      const std::size_t bit = w * 11 + static_cast<std::size_t>(b);
      if ((index >> (10 - b)) & 1u) bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
  }
  const crypto::Digest digest = crypto::sha256(std::span<const std::uint8_t>(bits.data(), 16));
  return (digest[0] & 0xF0) == bits[16];
}

TEST(Phrase, WordListIsTheStandardEnglishList) {
  std::string joined;
  for (const std::string_view w : phrase::word_list()) joined.append(w).push_back('\n');
  EXPECT_EQ(crypto::sha256_hex(joined), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  std::ifstream data(MIVO_BACKUP_WORDS_FILE, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(data), {}), joined);
}

TEST(Phrase, EncodesKnownVectors) {
  const struct {
    const char* entropy;
    const char* phrase;
  } vectors[] = {
      {"00000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank yellow"},
      {"80808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
      {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
      {"9e885d952ad362caeb4efe34a8e91bd2",
       "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
      {"c0ba5a8e914111210f2bd131f3d5e08d",
       "scheme spot photo card baby mountain device kick cradle pact join borrow"},
  };
  for (const auto& v : vectors) {
    std::array<std::uint8_t, 16> entropy{};
    for (std::size_t i = 0; i < 16; ++i)
      entropy[i] = static_cast<std::uint8_t>(std::stoi(std::string(v.entropy + 2 * i, 2), nullptr, 16));
    EXPECT_EQ(phrase::from_entropy(entropy), v.phrase);
    EXPECT_TRUE(checksum_holds(v.phrase));
  }
  EXPECT_FALSE(checksum_holds(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon"));
}

TEST(Phrase, GeneratesFreshValidPhrases) {
  const std::string a = phrase::generate();
  const std::string b = phrase::generate();
  EXPECT_NE(a, b);
  for (const std::string& p : {a, b}) {
    EXPECT_EQ(split(p).size(), 12u);
    EXPECT_TRUE(checksum_holds(p)) << p;
    EXPECT_EQ(p.find("  "), std::string::npos);
    EXPECT_NE(p.front(), ' ');
    EXPECT_NE(p.back(), ' ');
  }
}

}  // namespace
}  // namespace mivo_backup::testing
