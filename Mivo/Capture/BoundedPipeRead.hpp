// Reads what a peer writes into a pipe, up to a bound: the read stops at the bound (one byte past
// it is a text too long, never read further) or at the time limit, so a writer of any size, or one
// that never ends, costs at most the bound. Any thread; blocks for at most the time limit.
#pragma once

#include <QByteArray>
#include <chrono>

namespace mivo {

struct BoundedPipeRead {
  enum class Kind {
    complete,  // the writer closed its end; `bytes` holds all it wrote
    tooLong,   // more than the bound; not read past it
    failed,    // a read error, or the writer did not finish in time
  };
  Kind kind = Kind::failed;
  QByteArray bytes;
};

// Reads the pipe's read end `fd` (made non-blocking here; not closed) until the writer closes
// its end, at most `maximumBytes`.
BoundedPipeRead readBoundedPipe(int fd, qsizetype maximumBytes,
                                std::chrono::steady_clock::time_point deadline);

}  // namespace mivo
