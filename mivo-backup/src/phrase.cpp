#include "mivo_backup/phrase.hpp"

#include "mivo_backup/crypto.hpp"

namespace mivo_backup::phrase {

// Defined in the source generated from data/bip39-english.txt.
extern const std::array<std::string_view, 2048> kEnglishWords;

std::span<const std::string_view, 2048> word_list() { return kEnglishWords; }

std::string from_entropy(std::span<const std::uint8_t, 16> entropy) {
  // 128 bits of entropy followed by the first 4 bits of its SHA-256, read as 12 groups of 11.
  std::array<std::uint8_t, 17> bits{};
  std::copy(entropy.begin(), entropy.end(), bits.begin());
  bits[16] = crypto::sha256(entropy)[0];
  std::string out;
  for (int word = 0; word < 12; ++word) {
    unsigned index = 0;
    for (int b = 0; b < 11; ++b) {
      const int bit = word * 11 + b;
      index = (index << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    if (word > 0) out.push_back(' ');
    out += kEnglishWords[index];
  }
  return out;
}

std::string generate() {
  std::array<std::uint8_t, 16> entropy{};
  crypto::random_bytes(entropy);
  std::string phrase = from_entropy(entropy);
  entropy.fill(0);
  return phrase;
}

}  // namespace mivo_backup::phrase
