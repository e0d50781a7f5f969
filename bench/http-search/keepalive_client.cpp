// One kept-alive TLS connection to a server on this machine, timed as tightly as a load generator
// times it: for each path read from standard input, GET it with the bearer token, read the whole
// answer (Content-Length) and print "<status> <seconds>", the seconds from the request's first byte
// written to the answer's last byte read. Only loopback is ever a target.
//
//   keepalive_client <port> <token> < paths
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return -1;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Reads one answer: its status, or 0 when the connection failed.
int read_answer(SSL* ssl, std::string& pending) {
  char buf[65536];
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return 0;
    pending.append(buf, static_cast<std::size_t>(n));
  }
  const std::string head = pending.substr(0, head_end);
  std::size_t length = 0;
  for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
    at += 2;
    if (head.compare(at, 15, "content-length:") == 0 || head.compare(at, 15, "Content-Length:") == 0)
      length = std::strtoull(head.c_str() + at + 15, nullptr, 10);
  }
  const std::size_t total = head_end + 4 + length;
  while (pending.size() < total) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return 0;
    pending.append(buf, static_cast<std::size_t>(n));
  }
  const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
  pending.erase(0, total);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: keepalive_client <port> <token> < paths\n");
    return 2;
  }
  const int fd = connect_loopback(static_cast<std::uint16_t>(std::atoi(argv[1])));
  if (fd < 0) {
    std::perror("keepalive_client: connect");
    return 1;
  }
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  // The server's certificate is its own, pinned by the application; the bench talks to loopback.
  SSL_set_verify(ssl.get(), SSL_VERIFY_NONE, nullptr);
  if (SSL_connect(ssl.get()) != 1) {
    std::fprintf(stderr, "keepalive_client: TLS handshake failed\n");
    return 1;
  }
  const std::string auth = std::string("Authorization: Bearer ") + argv[2] + "\r\n";
  std::string pending, path;
  while (std::getline(std::cin, path)) {
    std::string request = "GET ";
    request.append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n").append(auth).append("\r\n");
    const auto start = Clock::now();
    if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) return 1;
    const int status = read_answer(ssl.get(), pending);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d %.6f\n", status, seconds);
    if (status == 0) return 1;
  }
  ::close(fd);
  return 0;
}
