// Returns the heap's free pages to the system after a large list has been built: reading and
// decoding a big library leaves many megabytes freed inside the heap, which the allocator
// otherwise keeps. Any thread may call; where the allocator offers no such call it does nothing.
#pragma once

namespace mivo {

void releaseFreedHeapMemory();

// Keeps the allocator to a few heaps shared by all threads, instead of one per thread: what one
// pool thread frees (a decoded page, an encoded batch) is soon reused by another, and a large
// library's load does not leave a heap of freed memory behind each of its many threads. More
// than one: threads that allocate at once (the main thread, the pool decoding and mapping pages)
// would otherwise take turns on its lock, and a cold load's pages waited on it more than they
// worked. Blocks from kOwnMappingBytes up get a mapping of their own, whatever was freed before
// (the allocator would otherwise raise that bound as large blocks are freed and keep later ones
// in the heap): a freed page of saves or a request's body goes back to the system at once. Call
// at the start of the process, before other threads run.
inline constexpr int kHeapArenas = 4;
inline constexpr int kOwnMappingBytes = 256 * 1024;
void limitHeapArenas();

}  // namespace mivo
