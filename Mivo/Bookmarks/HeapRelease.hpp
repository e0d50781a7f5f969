// Returns the heap's free pages to the system after a large list has been built: reading and
// decoding a big library leaves many megabytes freed inside the heap, which the allocator
// otherwise keeps. Any thread may call; where the allocator offers no such call it does nothing.
#pragma once

namespace mivo {

void releaseFreedHeapMemory();

}  // namespace mivo
