// Compiled as C++23 where the compiler offers it, for std::string::resize_and_overwrite; elsewhere
// the growth is zero-filled first, with the same result.
#include "mivo_base/string_growth.hpp"

namespace mivo_base::detail {

bool append_in_place(std::string& out, std::size_t size, bool (*fill)(void* context, char* at),
                     void* context) {
  const std::size_t start = out.size();
  bool filled = false;
#if defined(__cpp_lib_string_resize_and_overwrite)
  out.resize_and_overwrite(start + size, [&](char* data, std::size_t) {
    filled = fill(context, data + start);
    return filled ? start + size : start;
  });
#else
  out.resize(start + size);
  filled = fill(context, out.data() + start);
  if (!filled) out.resize(start);
#endif
  return filled;
}

}  // namespace mivo_base::detail
