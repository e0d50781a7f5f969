// Appending bytes to a std::string that are written in place, without first filling the new room
// with zeros as resize() does: a large text read straight into the answer it ends up in is written
// once, not twice. Any thread; the string is the caller's alone.
#pragma once

#include <cstddef>
#include <string>

namespace mivo_base {
namespace detail {
bool append_in_place(std::string& out, std::size_t size, bool (*fill)(void* context, char* at),
                     void* context);
}  // namespace detail

// Grows `out` by `size` bytes that `fill(char* at)` writes (it must write all of them and must not
// throw); true when it did. When `fill` gives false, `out` is left as it was.
template <class Fill>
bool append_in_place(std::string& out, std::size_t size, Fill fill) {
  return detail::append_in_place(
      out, size, [](void* context, char* at) -> bool { return (*static_cast<Fill*>(context))(at); },
      static_cast<void*>(&fill));
}

}  // namespace mivo_base
