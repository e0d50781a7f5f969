// The TLS library's allocations go through here once keep_tls_record_buffers() ran: blocks of a
// record buffer's size are kept a few per thread; everything else is malloc and free.
#include <malloc.h>
#include <openssl/crypto.h>

#include <array>
#include <cstdlib>

#include "mivo_server/connection_limits.hpp"

namespace mivo_server::server {
namespace {

// Holds any of the library's record buffers (16 KiB of plain text, a record's header and overhead).
constexpr std::size_t kBlock = std::size_t{20} * 1024;
// Requests from here up to kBlock are given a block.
constexpr std::size_t kSmallestRecordBuffer = std::size_t{16} * 1024;
// Two a connection's exchange needs at once (read and write), and a few for the thread's others.
constexpr std::size_t kKeptPerThread = 4;

// What malloc_usable_size reports for a block; set once, before the hooks are installed.
std::size_t block_usable = 0;

struct Kept {
  std::array<void*, kKeptPerThread> blocks{};
  std::size_t count = 0;
  ~Kept();
};
// Set when the thread's kept blocks are gone (the thread is ending): frees go straight to free.
thread_local bool thread_ending = false;
thread_local Kept kept;

Kept::~Kept() {
  thread_ending = true;
  for (std::size_t i = 0; i < count; ++i) std::free(blocks[i]);
  count = 0;
}

void* take(std::size_t size, const char*, int) {
  if (size < kSmallestRecordBuffer || size > kBlock || thread_ending) return std::malloc(size);
  if (kept.count > 0) return kept.blocks[--kept.count];
  return std::malloc(kBlock);
}

void* resize(void* block, std::size_t size, const char*, int) { return std::realloc(block, size); }

void give(void* block, const char*, int) {
  if (block != nullptr && !thread_ending && kept.count < kKeptPerThread &&
      malloc_usable_size(block) == block_usable) {
    kept.blocks[kept.count++] = block;
    return;
  }
  std::free(block);
}

}  // namespace

bool keep_tls_record_buffers() {
  void* probe = std::malloc(kBlock);
  if (probe == nullptr) return false;
  block_usable = malloc_usable_size(probe);
  std::free(probe);
  return CRYPTO_set_mem_functions(take, resize, give) == 1;
}

}  // namespace mivo_server::server
