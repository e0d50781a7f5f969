/*
 * Drains a pipe with non-blocking reads of up to 64 KiB and sleeps in poll only when a read finds
 * nothing. The deadline is looked at only then; a writer that keeps the pipe full is stopped by
 * the bound instead.
 */
#include "Capture/BoundedPipeRead.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mivo {

BoundedPipeRead readBoundedPipe(int fd, qsizetype maximumBytes,
                                std::chrono::steady_clock::time_point deadline) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return {};
  BoundedPipeRead result;
  constexpr qsizetype kChunk = qsizetype{64} * 1024;
  while (true) {
    // One byte past the bound tells a text that is too long.
    const qsizetype room = std::min(kChunk, maximumBytes + 1 - result.bytes.size());
    const qsizetype start = result.bytes.size();
    // With a bound of 100, the first read asks for 101 bytes; after 100 have come the next asks
    // for 1, which tells the end from excess. The trim counts a failed read's -1 as 0.
    result.bytes.resize(start + room);
    const ssize_t got = ::read(fd, result.bytes.data() + start, static_cast<size_t>(room));
    result.bytes.resize(start + std::max<qsizetype>(got, 0));
    if (got == 0) {
      result.kind = BoundedPipeRead::Kind::complete;
      return result;
    }
    if (got > 0) {
      if (result.bytes.size() > maximumBytes) return {BoundedPipeRead::Kind::tooLong, {}};
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {};
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of failing early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {};
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left));
  }
}

}  // namespace mivo
