// forEachRowChunk: a pass over many rows shared between the calling thread and a few helper
// threads. Each takes the next chunk of rows when it is done with one, so a busy core slows the
// pass by its share only. A pass too short to gain from helpers runs on the calling thread alone.
// Any thread; `work` is called from several threads at once, each time for other rows.
#pragma once

#include <cstddef>
#include <functional>

namespace mivo {

// Calls work(begin, end) for disjoint ranges that together cover [0, count), and returns when
// every call has returned. An exception thrown by work is thrown again here, after the others.
void forEachRowChunk(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace mivo
