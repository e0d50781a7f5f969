#include "Bookmarks/HeapRelease.hpp"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mivo {

void releaseFreedHeapMemory() {
#if defined(__GLIBC__)
  // Where malloc is not the C library's (a sanitizer's), the library's own allocator is set up by
  // the first trim, which is not safe against a second thread's trim at the same time: the first
  // goes alone.
  static std::once_flag setUp;
  std::call_once(setUp, [] { malloc_trim(0); });
  malloc_trim(0);
#endif
}

void limitHeapArenas() {
#if defined(__GLIBC__)
  // NOLINTBEGIN(concurrency-mt-unsafe): main() calls this first, before any other thread starts
  mallopt(M_ARENA_MAX, kHeapArenas);
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  // NOLINTEND(concurrency-mt-unsafe)
#endif
}

}  // namespace mivo
