#include "Library/RowChunks.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "mivo_base/cpu_count.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {
namespace {

// Rows a chunk holds: a few hundred microseconds of matching, long against taking a chunk.
constexpr std::size_t kChunkRows = 2048;
// Helpers beyond these add little to a pass that reads memory more than it computes.
constexpr std::size_t kMaxThreads = 8;

}  // namespace

void forEachRowChunk(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  const std::size_t chunks = (count + kChunkRows - 1) / kChunkRows;
  // The CPUs this process may use (affinity and cgroup quota), read once: it reads files.
  static const std::size_t cores = mivo_base::cpus::usable();
  const std::size_t threads = std::min({chunks, cores, kMaxThreads});
  if (threads <= 1) {
    if (count > 0) work(0, count);
    return;
  }
  std::atomic<std::size_t> next{0};
  mivo_base::Mutex failureLock;
  std::exception_ptr failure;
  const auto drain = [&] {
    try {
      for (std::size_t chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1)) {
        const std::size_t begin = chunk * kChunkRows;
        work(begin, std::min(count, begin + kChunkRows));
      }
    } catch (...) {
      next.store(chunks);  // the others stop after their chunk
      const mivo_base::MutexLock lock(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(drain);
    drain();
  }  // the helpers are joined here
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mivo
