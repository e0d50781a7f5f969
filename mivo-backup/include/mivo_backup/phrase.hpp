// Recovery phrases: twelve words of the BIP-39 English list encoding 128 random bits and their
// 4-bit checksum. Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mivo_backup::phrase {

// A new phrase from 16 bytes of operating-system randomness. Randomness on failure.
std::string generate();
// The phrase of the given 16 bytes.
std::string from_entropy(std::span<const std::uint8_t, 16> entropy);
// The 2048-word English list, in order.
std::span<const std::string_view, 2048> word_list();

}  // namespace mivo_backup::phrase
