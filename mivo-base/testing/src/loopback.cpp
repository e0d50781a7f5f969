#include "mivo_testing/loopback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mivo_testing {

LoopbackListener listen_on_loopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool listening = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(fd, backlog) == 0 &&
                         ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  EXPECT_TRUE(listening) << "no loopback listener";
  if (!listening) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  return {fd, ntohs(addr.sin_port)};
}

}  // namespace mivo_testing
