// One kept-alive TLS connection to a server on this machine, timed as tightly as a load generator
// times it: for each path read from standard input, GET it with the bearer token, read the whole
// answer (Content-Length) and print "<status> <seconds> <items>", the seconds from the request's first
// byte written to the answer's last byte read and the search items ("rank" members) the answer holds.
// With "follow <pages>", each path is a search's first page: up to <pages> pages are asked, each with
// the nextCursor of the one before, each followed by GET /v2/health, until a page has no next cursor;
// a line is printed per request. Only loopback is ever a target.
//
//   keepalive_client <port> <token> [follow <pages>] < paths
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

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

// Reads one answer into `body`: its status, or 0 when the connection failed.
int read_answer(SSL* ssl, std::string& pending, std::string& body) {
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
  body.assign(pending, head_end + 4, length);
  pending.erase(0, total);
  return status;
}

std::size_t items_of(const std::string& body) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = body.find("\"rank\":", at)) != std::string::npos; at += 7) ++n;
  return n;
}

// The answer's next cursor, percent-encoded for a query string; empty when there is none.
std::string next_cursor(const std::string& body) {
  const std::string key = "\"nextCursor\":\"";
  const auto at = body.find(key);
  if (at == std::string::npos) return {};
  const auto end = body.find('"', at + key.size());
  if (end == std::string::npos) return {};
  std::string out;
  for (const char c : body.substr(at + key.size(), end - at - key.size())) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out;
}

class Connection {
 public:
  Connection(SSL* ssl, std::string auth) : ssl_(ssl), auth_(std::move(auth)) {}
  // GETs `path`, prints its line and returns its status (0 when the connection failed).
  int get(const std::string& path) {
    std::string request = "GET ";
    request.append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n").append(auth_).append("\r\n");
    const auto start = Clock::now();
    if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0) return 0;
    const int status = read_answer(ssl_, pending_, body_);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d %.6f %zu\n", status, seconds, items_of(body_));
    return status;
  }
  const std::string& body() const { return body_; }

 private:
  SSL* ssl_;
  std::string auth_;
  std::string pending_;
  std::string body_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool follow = argc == 5 && std::string(argv[3]) == "follow";
  if (argc != 3 && !follow) {
    std::fprintf(stderr, "usage: keepalive_client <port> <token> [follow <pages>] < paths\n");
    return 2;
  }
  const long pages = follow ? std::atol(argv[4]) : 1;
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
  Connection connection(ssl.get(), std::string("Authorization: Bearer ") + argv[2] + "\r\n");
  std::string path;
  while (std::getline(std::cin, path)) {
    if (!follow) {
      if (connection.get(path) == 0) return 1;
      continue;
    }
    std::string cursor;
    for (long page = 0; page < pages; ++page) {
      if (connection.get(cursor.empty() ? path : path + "&cursor=" + cursor) != 200) return 1;
      cursor = next_cursor(connection.body());
      if (connection.get("/v2/health") != 200) return 1;
      if (cursor.empty()) break;
    }
  }
  ::close(fd);
  return 0;
}
