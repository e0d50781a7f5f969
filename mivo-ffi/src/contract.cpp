#include "contract.hpp"

#include "generated/types.hpp"

namespace mivo_ffi {

std::optional<std::string> check_interface(std::uint32_t expected_version,
                                           std::span<const std::uint16_t> expected_checksums) {
  const std::string rebuild = ". Clean and rebuild the project.";
  const std::uint32_t version = ffi_contract_version();
  if (version != expected_version) {
    return "Mivo core contract version mismatch: the binding expects " + std::to_string(expected_version) +
           ", the core reports " + std::to_string(version) + rebuild;
  }
  if (expected_checksums.size() != MIVO_FFI_CHECKSUM_COUNT) {
    return "Mivo core interface checksum mismatch: the binding knows " +
           std::to_string(expected_checksums.size()) + " entries, the core has " +
           std::to_string(MIVO_FFI_CHECKSUM_COUNT) + rebuild;
  }
  for (std::size_t i = 0; i < expected_checksums.size(); ++i) {
    const ChecksumEntry& entry = kChecksumEntries[i];
    const std::uint16_t actual = entry.entry();
    if (actual != expected_checksums[i]) {
      return std::string("Mivo core interface checksum mismatch for ") + entry.name +
             ": the binding expects " + std::to_string(expected_checksums[i]) + ", the core reports " +
             std::to_string(actual) + rebuild;
    }
  }
  return std::nullopt;
}

}  // namespace mivo_ffi
