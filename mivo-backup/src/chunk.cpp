#include "mivo_backup/chunk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mivo_backup::chunk {

namespace {

// Closes a file descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ChunkedFile chunk_file(const std::filesystem::path& path, const ChunkTarget& target) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    throw SourceUnreadable(BackupError::io(std::error_code(errno, std::system_category()), path));
  crypto::Bytes own;
  crypto::Bytes& buffer = target.buffers ? target.buffers->file : own;
  buffer.resize(CHUNK_SIZE);
  crypto::Sha256 whole;
  ChunkedFile out;
  for (;;) {
    std::size_t filled = 0;
    bool eof = false;
    while (filled < buffer.size()) {
      const ssize_t n = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw SourceUnreadable(BackupError::io(std::error_code(errno, std::system_category()), path));
      }
      if (n == 0) {
        eof = true;
        break;
      }
      filled += static_cast<std::size_t>(n);
    }
    if (filled == 0) break;
    const std::span<const std::uint8_t> piece(buffer.data(), filled);
    whole.update(piece);
    std::string id = crypto::sha256_hex(piece);
    if (target.buffers) {
      run::write_chunk(target.set, target.key, id, piece, target.report, target.written,
                       target.buffers->sealed);
    } else {
      run::write_chunk(target.set, target.key, id, piece, target.report, target.written);
    }
    out.chunk_ids.push_back(std::move(id));
    out.bytes += filled;
    if (eof) break;
  }
  if (out.chunk_ids.empty()) {
    std::string id = crypto::sha256_hex(std::span<const std::uint8_t>());
    run::write_chunk(target.set, target.key, id, {}, target.report, target.written);
    out.chunk_ids.push_back(std::move(id));
  }
  out.sha256 = crypto::to_hex(whole.finish());
  return out;
}

}  // namespace mivo_backup::chunk
