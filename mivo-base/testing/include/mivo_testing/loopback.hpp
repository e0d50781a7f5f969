// A listening TCP socket on 127.0.0.1 for test servers and stubs. Any thread.
#pragma once

#include <cstdint>

namespace mivo_testing {

struct LoopbackListener {
  int fd = -1;             // owned by the caller, who shuts it down and closes it
  std::uint16_t port = 0;  // picked by the system, so tests never collide on a fixed port
};

// Adds a test failure (and returns fd -1) when the socket cannot be made.
LoopbackListener listen_on_loopback(int backlog);

}  // namespace mivo_testing
