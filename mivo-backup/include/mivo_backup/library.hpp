// What the engine needs of the library it backs up and restores: a database snapshot, the live
// media blobs and their files, and a way to open and count a restored library. The server
// implements these over its store; tests use small fakes.
//
// An implementation is called only from the thread running the backup operation. Its failures
// are BackupError values (usually BackupError::store).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_backup::library {

struct MediaBlobRef {
  std::string id;
  std::string sha256;  // as the store recorded it
};

struct LiveCounts {
  std::uint64_t bookmarks = 0;
  std::uint64_t media_objects = 0;
};

// The live library a backup run reads.
class LibrarySource {
 public:
  virtual ~LibrarySource() = default;
  // Writes a consistent, unkeyed copy of the database to `dest`, which does not exist yet.
  virtual void snapshot(const std::filesystem::path& dest) = 0;
  // Live, available media with a recorded SHA-256 and an existing blob file, in ascending id order.
  virtual std::vector<MediaBlobRef> live_media_blobs() = 0;
  virtual std::filesystem::path blob_path(std::string_view sha256) const = 0;
};

// The on-disk form of a library directory that a restore writes.
class LibraryLayout {
 public:
  virtual ~LibraryLayout() = default;
  // Prepares the media store under `library_dir` / "media".
  virtual void open_media(const std::filesystem::path& library_dir) = 0;
  virtual std::filesystem::path blob_path(const std::filesystem::path& library_dir,
                                          std::string_view sha256) const = 0;
  // Opens the restored library without a key, brings its schema up to date and counts its live
  // bookmarks and media objects; everything it opened is closed again before it returns.
  virtual LiveCounts open_and_count(const std::filesystem::path& library_dir) = 0;
};

}  // namespace mivo_backup::library
