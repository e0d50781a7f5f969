// Verify: restores a manifest into a throw-away owner-only directory, opens and counts the copy,
// re-hashes every blob and reports what it found. Synchronous, on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_backup/library.hpp"

namespace mivo_backup::verify {

struct VerifyReport {
  bool ok = true;
  std::string manifest_id;
  std::uint64_t bookmarks = 0;
  std::uint64_t media_objects = 0;
  std::uint64_t media_bytes = 0;
  std::string verified_at;
  std::vector<std::string> errors;
  bool operator==(const VerifyReport&) const = default;

  // Compact JSON with the keys in field order ("ok" ... "errors").
  std::string to_json(int indent = -1) const;
  // Strict reader; an absent "errors" reads as empty. Json on any fault.
  static VerifyReport from_json(std::string_view text);
};

// Owns a scratch directory: removes it with all its contents when dropped, ignoring failures.
class ScratchDir {
 public:
  explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A damaged chunk or a part that does not rebuild is a line in "errors", not an error: the
// rest is still checked, and chunks that failed authentication are set aside for the next run.
VerifyReport verify_restored(const std::filesystem::path& root, const std::filesystem::path& scratch_root,
                             std::string_view passphrase, const std::optional<std::string>& manifest_name,
                             library::LibraryLayout& layout);

}  // namespace mivo_backup::verify
