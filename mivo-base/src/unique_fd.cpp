#include "mivo_base/unique_fd.hpp"

#include <unistd.h>

namespace mivo_base {

void UniqueFd::reset(int fd) noexcept {
  const int held = fd_;
  fd_ = fd;
  if (held >= 0 && held != fd) ::close(held);
}

}  // namespace mivo_base
