#include "mivo_server_store/media_blob_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "mivo_server_store/store_service_error.hpp"

namespace mivo_server_store::service {
namespace {

StoreServiceError read_failed() {
  return StoreServiceError::storage("blob read failed: " + std::generic_category().message(errno));
}

}  // namespace

MediaBlobFile MediaBlobFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw read_failed();
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const auto error = read_failed();
    ::close(fd);
    throw error;
  }
  // The file is read front to back once.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return {fd, static_cast<std::uint64_t>(st.st_size)};
}

MediaBlobFile::MediaBlobFile(MediaBlobFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

MediaBlobFile& MediaBlobFile::operator=(MediaBlobFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

MediaBlobFile::~MediaBlobFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t MediaBlobFile::read(char* out, std::size_t size) {
  while (true) {
    const auto n = ::read(fd_, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw read_failed();
  }
}

}  // namespace mivo_server_store::service
