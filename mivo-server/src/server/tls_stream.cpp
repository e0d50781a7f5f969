#include "tls_stream.hpp"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace mivo_server::server::detail {
namespace {

using Inlet = TlsSocket::Inlet;

Inlet& inlet_of(BIO* bio) { return *static_cast<Inlet*>(BIO_get_data(bio)); }
int fd_of(BIO* bio) { return inlet_of(bio).fd; }

// The socket BIO's work, but a peer that went away is an error to the write, never SIGPIPE.
int socket_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const auto n = ::send(fd_of(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// What the loop received first; then the socket, unless it was found empty since (the session then
// waits for the loop's receive, which costs no call to the poller).
int socket_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  auto& in = inlet_of(bio);
  if (size <= 0) return 0;
  if (in.begin < in.end) {
    const auto n = std::min(static_cast<std::size_t>(size), in.end - in.begin);
    std::memcpy(data, in.staged.data() + in.begin, n);
    in.begin += n;
    return static_cast<int>(n);
  }
  if (in.eof) return 0;
  if (in.drained) {
    BIO_set_retry_read(bio);
    return -1;
  }
  const auto n = ::recv(in.fd, data, static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    in.drained = errno != EINTR;
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(n);
}

long socket_ctrl(BIO* bio, int cmd, long, void* arg) {
  switch (cmd) {
    case BIO_C_GET_FD:
      if (arg != nullptr) *static_cast<int*>(arg) = fd_of(bio);
      return fd_of(bio);
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

const BIO_METHOD* socket_method() {
  static const BIO_METHOD* const method = [] {
    BIO_METHOD* m =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "mivo socket");
    if (m == nullptr) return static_cast<BIO_METHOD*>(nullptr);
    BIO_meth_set_write(m, socket_write);
    BIO_meth_set_read(m, socket_read);
    BIO_meth_set_ctrl(m, socket_ctrl);
    return m;
  }();
  return method;
}

}  // namespace

void TlsSocket::attach(int fd) {
  inlet_.fd = fd;
  const auto* method = socket_method();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio == nullptr) throw std::bad_alloc();
  BIO_set_data(bio, &inlet_);
  BIO_set_init(bio, 1);
  // The session owns the BIO from here, for reading and writing both.
  SSL_set_bio(ssl_.get(), bio, bio);
}

}  // namespace mivo_server::server::detail
