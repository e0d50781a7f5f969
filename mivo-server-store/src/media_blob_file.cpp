/*
 * Opens a blob for one sequential read, notes its size at open, and hands out raw chunks; failures
 * become storage errors carrying the errno text.
 */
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

// Reads errno itself, so call it straight after the failing system call.
StoreServiceError read_failed() {
  return StoreServiceError::storage("blob read failed: " + std::generic_category().message(errno));
}

}  // namespace

MediaBlobFile MediaBlobFile::open(const std::filesystem::path& path) {
  mivo_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw read_failed();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) throw read_failed();
  // The file is read front to back once.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return {std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::size_t MediaBlobFile::read(char* out, std::size_t size) {
  while (true) {
    // May return fewer bytes than asked; 0 for a nonzero size means end of file. An interrupted
    // call is retried.
    const auto n = ::read(fd_.get(), out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw read_failed();
  }
}

}  // namespace mivo_server_store::service
