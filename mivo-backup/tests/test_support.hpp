// Shared fixtures of the backup-engine tests: temporary directories, fast keys and a small real
// library (an SQLite database plus content-addressed blob files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/error.hpp"
#include "mivo_backup/library.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_backup::testing {

namespace fs = std::filesystem;

using mivo_testing::TempDir;

// A key derived with the smallest Argon2 cost, for tests that only need some key.
BackupKey fast_key(std::string_view passphrase = "test passphrase");

// Creates a set whose key information asks for the smallest Argon2 cost; the engine honours
// stored parameters, so runs over it derive quickly.
void make_fast_set(const fs::path& root, std::string_view passphrase);

std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint32_t seed);
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const fs::path& path);

// Runs `body` and returns the BackupError it throws; fails the test when it throws none.
template <typename Body>
BackupError capture_error(Body&& body) {
  try {
    body();
  } catch (const BackupError& e) {
    return e;
  }
  ADD_FAILURE() << "expected a BackupError";
  return BackupError::io("none thrown");
}

// A small live library in a directory: "store.sqlite" with bookmarks and media_objects, and
// blobs under "media/blobs/<2 hex>/<62 hex>".
class TestLibrary : public library::LibrarySource {
 public:
  explicit TestLibrary(fs::path dir);
  void add_bookmark(std::string_view url, bool deleted = false);
  // Adds a media object and its blob; returns the blob's SHA-256.
  std::string add_media(std::string_view id, const std::vector<std::uint8_t>& bytes);

  void snapshot(const fs::path& dest) override;
  std::vector<library::MediaBlobRef> live_media_blobs() override;
  fs::path blob_path(std::string_view sha256) const override;

  const fs::path& dir() const { return dir_; }

 private:
  void exec(const std::string& sql);
  fs::path dir_;
  std::map<std::string, std::string> media_;  // id -> sha256
};

// The restored-library form matching TestLibrary.
class TestLayout : public library::LibraryLayout {
 public:
  void open_media(const fs::path& library_dir) override;
  fs::path blob_path(const fs::path& library_dir, std::string_view sha256) const override;
  library::LiveCounts open_and_count(const fs::path& library_dir) override;
};

}  // namespace mivo_backup::testing
