// MediaBlobFile: a stored media file opened for reading from its start, so an answer can stream it
// instead of holding it whole. Move-only; one thread reads it at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "mivo_base/unique_fd.hpp"

namespace mivo_server_store::service {

class MediaBlobFile {
 public:
  // Throws StoreServiceError (storage, "blob read failed: ...") when the file cannot be opened.
  static MediaBlobFile open(const std::filesystem::path& path);

  // The file's size when it was opened.
  std::uint64_t size() const noexcept { return size_; }
  // Reads up to `size` next bytes into `out`; 0 at the end. Throws StoreServiceError (storage,
  // "blob read failed: ...") on a read error.
  std::size_t read(char* out, std::size_t size);

 private:
  MediaBlobFile(mivo_base::UniqueFd fd, std::uint64_t size) noexcept : fd_(std::move(fd)), size_(size) {}

  mivo_base::UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace mivo_server_store::service
