// MediaBlobs: the media directory. Content-addressed blob files under blobs/<2>/<62> and one staged
// upload per media id under staging/. Stateless beyond its root path: any thread may call it; the
// store library orders the moves that must not race. Failures are ServerStoreError (Io).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mivo_server_store::store {

// True for 64 lowercase hexadecimal characters, the only content key that may name a blob file.
bool is_content_key(std::string_view key) noexcept;

class MediaBlobs {
 public:
  // Creates <dir>/blobs and <dir>/staging.
  static MediaBlobs open(const std::filesystem::path& dir);

  const std::filesystem::path& root() const noexcept { return root_; }
  // root/staging/<id with each character outside [A-Za-z0-9-] replaced by "_">
  std::filesystem::path staging_path(std::string_view media_id) const;
  // root/blobs/<first 2>/<rest>; throws Io for anything but a content key.
  std::filesystem::path blob_path(std::string_view content_key) const;
  // Moves a staged file into place as the blob of `sha256`; keeps an existing blob. The blob's
  // bytes and its name are on the disk when this returns, so a record of it may be committed.
  std::filesystem::path adopt_file(const std::filesystem::path& staged, std::string_view sha256) const;
  // Deletes the blob file and its prefix directory when that became empty.
  void remove_blob(std::string_view sha256) const;
  // Deletes the staged file of `media_id`; failures are ignored.
  void discard_staging(std::string_view media_id) const noexcept;

 private:
  explicit MediaBlobs(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

// SHA-256 of a file as 64 lowercase hex characters, and the number of bytes read.
std::pair<std::string, std::uint64_t> sha256_file(const std::filesystem::path& path);

// SHA-256 computed piece by piece, as bytes arrive. One owner at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void update(const void* data, std::size_t size);
  // The digest as 64 lowercase hex characters and the bytes hashed; the stream is spent afterwards.
  std::pair<std::string, std::uint64_t> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::uint64_t size_ = 0;
};

// What a staged file's digest was computed over: the file itself (device and inode) as it was then
// (size and modification time). A digest is trusted only while the staged file is still that file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at `path`; none when it cannot be read.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept;

}  // namespace mivo_server_store::store
