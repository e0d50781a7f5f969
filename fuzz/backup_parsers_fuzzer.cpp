// Fuzz target for the readers of backup-set files: the first byte picks the key file, a manifest or a
// verification report, the rest is the file's text. A fault must be a BackupError, nothing else.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/error.hpp"
#include "mivo_backup/manifest.hpp"
#include "mivo_backup/verify.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  try {
    switch (data[0] % 3) {
      case 0:
        mivo_backup::crypto::KeyInfo::from_json(text);
        break;
      case 1: {
        const auto manifest = mivo_backup::manifest::Manifest::from_json(rest);
        // What was read must write back and read again to the same manifest.
        const auto text_form = manifest.to_json();
        const auto again = mivo_backup::manifest::Manifest::from_json(
            std::span(reinterpret_cast<const std::uint8_t*>(text_form.data()), text_form.size()));
        if (!(again == manifest)) __builtin_trap();
        break;
      }
      default:
        mivo_backup::verify::VerifyReport::from_json(text);
        break;
    }
  } catch (const mivo_backup::BackupError&) {
  }
  return 0;
}
