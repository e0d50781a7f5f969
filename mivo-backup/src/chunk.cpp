#include "mivo_backup/chunk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "mivo_base/unique_fd.hpp"

namespace mivo_backup::chunk {

namespace {

// Fills `buffer` from the file; returns the bytes read, fewer than its size only at end of file.
std::size_t fill(int fd, crypto::Bytes& buffer, const std::filesystem::path& path, bool& eof) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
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
  return filled;
}

// The file to chunk, opened for reading; SourceUnreadable when it cannot be.
int open_source(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SourceUnreadable(BackupError::io(std::error_code(errno, std::system_category()), path));
  return fd;
}

}  // namespace

HandedFile hand_file(const std::filesystem::path& path, run::ChunkPipeline& pipeline) {
  const mivo_base::UniqueFd fd(open_source(path));
  HandedFile out;
  crypto::Sha256 whole;
  try {
    for (bool eof = false; !eof;) {
      crypto::Bytes buffer = pipeline.take_buffer();
      const std::size_t filled = fill(fd.get(), buffer, path, eof);
      if (filled == 0) break;
      buffer.resize(filled);
      whole.update(buffer);
      out.bytes += filled;
      out.pending.push_back(pipeline.store(std::move(buffer)));
    }
  } catch (const SourceUnreadable& e) {
    out.unreadable = e;  // what was handed over is stored all the same
    return out;
  }
  if (out.pending.empty()) out.pending.push_back(pipeline.store({}));
  out.sha256 = crypto::to_hex(whole.finish());
  return out;
}

ChunkedFile chunk_file(const std::filesystem::path& path, const ChunkTarget& target) {
  if (target.pipeline) {
    HandedFile handed = hand_file(path, *target.pipeline);
    ChunkedFile out;
    for (auto& p : handed.pending)
      out.chunk_ids.push_back(target.pipeline->commit(p, target.report, target.written));
    if (handed.unreadable) throw *handed.unreadable;
    out.bytes = handed.bytes;
    out.sha256 = std::move(handed.sha256);
    return out;
  }
  const mivo_base::UniqueFd fd(open_source(path));
  crypto::Bytes own;
  crypto::Bytes& buffer = target.buffers ? target.buffers->file : own;
  buffer.resize(CHUNK_SIZE);
  crypto::Sha256 whole;
  ChunkedFile out;
  for (;;) {
    bool eof = false;
    const std::size_t filled = fill(fd.get(), buffer, path, eof);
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
