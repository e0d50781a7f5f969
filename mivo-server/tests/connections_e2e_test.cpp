// Hostile connections against the real mivo-zuvaduv: idle, slow and
// unfinished clients, connection caps, bodies sent without a valid token and
// the memory that held bodies. Each case checks that other clients are still
// served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using namespace std::chrono_literals;
using mivo_testing::json;
using mivo_testing::request;
using mivo_testing::Server;
using Clock = std::chrono::steady_clock;

const std::string kToken = "mac-secret-0123456789abcdef0123456789";

// A raw TCP connection to the server, from the loopback address `from`.
class Raw {
 public:
  Raw(std::uint16_t port, const char* from = "127.0.0.1")
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    EXPECT_TRUE(connected_) << std::error_code(errno, std::generic_category()).message();
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // Sends what the peer takes within `limit`; returns how much that was.
  std::size_t send(const std::string& data, std::chrono::milliseconds limit = 5000ms) {
    std::size_t done = 0;
    const auto end = Clock::now() + limit;
    while (done < data.size() && Clock::now() < end) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const auto n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  // What arrives until the server closes, `until` has arrived or `limit` passes; sets closed().
  std::string read(std::chrono::milliseconds limit, std::string_view until = {}) {
    std::string out;
    const auto end = Clock::now() + limit;
    while (!closed_ && Clock::now() < end && (until.empty() || out.find(until) == std::string::npos)) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[16384];
      const auto n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN)) closed_ = true;
    }
    return out;
  }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

  // Sends `body` over and over without waiting, reading what comes back meanwhile, until the server
  // ends the connection or `cap` bytes went out; gives what came back and how many bytes went out.
  std::pair<std::string, std::uint64_t> pour(const std::string& body, std::uint64_t cap) {
    std::string answer;
    std::uint64_t sent = 0;
    std::size_t at = 0;
    bool answered = false;  // the server's side has ended: it may still take what is sent
    const auto end = Clock::now() + 60s;
    while (!closed_ && sent < cap && Clock::now() < end) {
      pollfd p{fd_, static_cast<short>(answered ? POLLOUT : POLLIN | POLLOUT), 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (!answered && (p.revents & POLLIN)) {
        char buf[16384];
        const auto n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
        answered = n == 0;
        closed_ = n < 0 && errno != EAGAIN;
      }
      if (p.revents & (POLLERR | POLLHUP)) closed_ = true;
      if (closed_ || !(p.revents & POLLOUT)) continue;
      const auto n = ::send(fd_, body.data() + at, body.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) closed_ = true;
      if (n <= 0) continue;
      sent += static_cast<std::uint64_t>(n);
      at = (at + static_cast<std::size_t>(n)) % body.size();
    }
    if (!answered) answer += read(5000ms);
    return {answer, sent};
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

// One HTTP/2 request (prior knowledge, over `raw`) whose body goes on until the server resets the
// stream or `cap` bytes went out: the answer's status, how many body bytes the server's flow control
// let out, and the code of the server's reset, if it reset the stream.
struct Poured {
  int status = 0;
  std::uint64_t sent = 0;
  std::optional<std::uint32_t> reset;
};
Poured pour_http2(Raw& raw, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers, std::uint64_t cap) {
  struct Client {
    Raw& raw;
    std::uint64_t cap;
    Poured out;
    bool closed = false;
  } client{raw, cap, {}};
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_send_callback(
      callbacks, [](nghttp2_session*, const uint8_t* data, size_t length, int, void* user) -> ssize_t {
        auto& c = *static_cast<Client*>(user);
        const std::string bytes(reinterpret_cast<const char*>(data), length);
        return c.raw.send(bytes) == length ? static_cast<ssize_t>(length) : NGHTTP2_ERR_CALLBACK_FAILURE;
      });
  nghttp2_session_callbacks_set_on_header_callback(
      callbacks, [](nghttp2_session*, const nghttp2_frame*, const uint8_t* name, size_t namelen,
                    const uint8_t* value, size_t valuelen, uint8_t, void* user) {
        if (std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status")
          static_cast<Client*>(user)->out.status =
              std::stoi(std::string(reinterpret_cast<const char*>(value), valuelen));
        return 0;
      });
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user) {
        if (frame->hd.type == NGHTTP2_RST_STREAM)
          static_cast<Client*>(user)->out.reset = frame->rst_stream.error_code;
        return 0;
      });
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks,
                                                         [](nghttp2_session*, int32_t, uint32_t, void* user) {
                                                           static_cast<Client*>(user)->closed = true;
                                                           return 0;
                                                         });
  nghttp2_session* session = nullptr;
  nghttp2_session_client_new(&session, callbacks, &client);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
  std::vector<std::pair<std::string, std::string>> fields = {
      {":method", "POST"}, {":scheme", "http"}, {":authority", "127.0.0.1"}, {":path", path}};
  fields.insert(fields.end(), headers.begin(), headers.end());
  std::vector<nghttp2_nv> nva;
  for (auto& [name, value] : fields)
    nva.push_back({reinterpret_cast<uint8_t*>(name.data()), reinterpret_cast<uint8_t*>(value.data()),
                   name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
  nghttp2_data_provider body{};
  body.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                          nghttp2_data_source*, void* user) -> ssize_t {
    auto& c = *static_cast<Client*>(user);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, c.cap - c.out.sent));
    std::memset(buf, 'x', n);
    c.out.sent += n;
    if (c.out.sent == c.cap) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  };
  nghttp2_submit_request(session, nullptr, nva.data(), nva.size(), &body, nullptr);
  const auto end = Clock::now() + 60s;
  while (!client.closed && !raw.closed() && Clock::now() < end) {
    if (nghttp2_session_send(session) != 0) break;
    pollfd p{raw.fd(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[16384];
    const auto n = ::recv(raw.fd(), buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    if (nghttp2_session_mem_recv(session, reinterpret_cast<const uint8_t*>(buf),
                                 static_cast<std::size_t>(n)) < 0)
      break;
  }
  nghttp2_session_del(session);
  return client.out;
}

std::uint16_t port_of(const Server& s) {
  return static_cast<std::uint16_t>(std::stoi(s.url().substr(s.url().rfind(':') + 1)));
}

// The server's resident memory in KiB.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string post_head(const std::string& path, std::uint64_t length, const std::string& token) {
  std::string head = "POST /v2" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

void expect_served(const Server& s) {
  EXPECT_EQ(request("GET", s.v2("/health")).status, 200);
  EXPECT_EQ(s.call("GET", "/pairing/hosts").status, 200);
}

TEST(Connections, IdleSlowAndUnfinishedClientsAreClosedWhileOthersAreServed) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  std::vector<std::unique_ptr<Raw>> idle, partial_head, partial_body, kept_alive, h2_idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<Raw>(port));
    partial_head.push_back(std::make_unique<Raw>(port));
    partial_head.back()->send("GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    partial_body.push_back(std::make_unique<Raw>(port));
    partial_body.back()->send(post_head("/bookmarks", 1000, kToken) + R"({"url":)");
  }
  for (int i = 0; i < 5; ++i) {
    kept_alive.push_back(std::make_unique<Raw>(port));
    kept_alive.back()->send("GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(kept_alive.back()->read(2000ms).find("200 OK"), std::string::npos);
    h2_idle.push_back(std::make_unique<Raw>(port));
    // The connection preface and an empty SETTINGS frame, then nothing.
    h2_idle.back()->send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") +
                         std::string("\0\0\0\4\0\0\0\0\0", 9));
  }
  expect_served(s);
  // A client that trickles a few bytes of body now and then is cut off too.
  Raw trickle(port);
  trickle.send(post_head("/bookmarks", 100000, kToken));
  for (int i = 0; i < 30 && !trickle.closed(); ++i) {
    trickle.send("    ");
    trickle.read(1000ms);
  }
  EXPECT_TRUE(trickle.closed());

  const auto all_closed = [](auto& group, const char* what) {
    for (auto& c : group) {
      c->read(60000ms);
      EXPECT_TRUE(c->closed()) << what;
    }
  };
  all_closed(idle, "idle");
  all_closed(partial_head, "partial head");
  all_closed(partial_body, "partial body");
  all_closed(kept_alive, "idle keep-alive");
  all_closed(h2_idle, "idle HTTP/2");
  expect_served(s);
}

TEST(Connections, CapsPerPeerAndInTotalRefuseWithAnAnswer) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  std::vector<std::unique_ptr<Raw>> held;
  held.reserve(256);
  for (int i = 0; i < 256; ++i) held.push_back(std::make_unique<Raw>(port, "127.0.0.1"));
  Raw over(port, "127.0.0.1");
  const auto answer = over.read(5000ms);
  EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
  EXPECT_NE(answer.find("too_many_connections"), std::string::npos);
  EXPECT_TRUE(over.closed());
  // Another address is still served.
  Raw other(port, "127.0.0.2");
  other.send("GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_NE(other.read(30000ms, "200 OK").find("200 OK"), std::string::npos);
  // The places come back as the server's loops see the closes, which a loaded machine can hold
  // up past the next connection: until then a newcomer gets the same refusal, never another.
  held.clear();
  std::string served;
  for (const auto end = Clock::now() + 30s;
       served.find("200 OK") == std::string::npos && Clock::now() < end;) {
    Raw again(port, "127.0.0.1");
    again.send("GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    served = again.read(5000ms, "\r\n\r\n");
    if (served.find("200 OK") == std::string::npos) {
      ASSERT_EQ(served.rfind("HTTP/1.1 503", 0), 0u) << served;
      std::this_thread::sleep_for(50ms);
    }
  }
  EXPECT_NE(served.find("200 OK"), std::string::npos) << served;
}

TEST(Connections, AFloodFromManyAddressesLeavesRoomForClients) {
  // 512 open files: room for 384 connections, 48 of them kept for clients with a token.
  auto options = Server::plain(kToken);
  options.launcher = {"prlimit", "--nofile=512:512"};
  Server s(options);
  const auto port = port_of(s);
  const std::string hosts =
      "GET /v2/pairing/hosts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
  Raw client(port, "127.0.0.1");
  client.send(hosts);
  ASSERT_NE(client.read(2000ms, "200 OK").find("200 OK"), std::string::npos);

  // 80 addresses open idle connections, far more than the server has room for, and keep doing so.
  std::vector<std::unique_ptr<Raw>> flood;
  const auto open_flood = [&](int per_address) {
    for (int i = 0; i < per_address; ++i)
      for (int a = 2; a < 82; ++a)
        flood.push_back(std::make_unique<Raw>(port, ("127.0.0." + std::to_string(a)).c_str()));
  };
  open_flood(8);
  // A new client is let in (the oldest idle strangers make room), and the client that showed its
  // token keeps its connection through the next wave.
  Raw newcomer(port, "127.0.0.1");
  newcomer.send(hosts);
  EXPECT_NE(newcomer.read(5000ms, "200 OK").find("200 OK"), std::string::npos);
  open_flood(4);
  client.send(hosts);
  const auto again = client.read(5000ms, "200 OK");
  EXPECT_NE(again.find("200 OK"), std::string::npos) << again.substr(0, 200);
  EXPECT_FALSE(client.closed());
  // The oldest of the flood were closed to make room.
  std::size_t closed = 0;
  for (std::size_t i = 0; i < 80; ++i) {
    flood[i]->read(100ms);
    closed += flood[i]->closed() ? 1 : 0;
  }
  EXPECT_EQ(closed, 80u);
  flood.clear();
  expect_served(s);
}

// A TLS client over a Raw connection: OpenSSL on memory buffers, so the test decides how its bytes
// are cut.
class TlsClient {
 public:
  explicit TlsClient(Raw& raw) : raw_(raw), ctx_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free) {
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_bio(ssl_.get(), in_ = BIO_new(BIO_s_mem()), out_ = BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl_.get());
  }
  // The bytes SSL wants to send.
  std::string outgoing() {
    std::string bytes(static_cast<std::size_t>(BIO_ctrl_pending(out_)), '\0');
    if (!bytes.empty()) BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }
  // Sends the first half of the hello, and no more.
  void send_part_of_hello() {
    SSL_do_handshake(ssl_.get());
    const std::string hello = outgoing();
    raw_.send(hello.substr(0, hello.size() / 2));
  }
  // Runs the handshake; the first record goes out in `pieces` pieces, one send each.
  bool handshake(std::size_t pieces) {
    SSL_do_handshake(ssl_.get());
    const std::string hello = outgoing();
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::size_t from = hello.size() * i / pieces, to = hello.size() * (i + 1) / pieces;
      if (raw_.send(hello.substr(from, to - from)) != to - from) return false;
    }
    for (int round = 0; round < 20; ++round) {
      const int rc = SSL_do_handshake(ssl_.get());
      raw_.send(outgoing());
      if (rc == 1) return true;
      if (SSL_get_error(ssl_.get(), rc) != SSL_ERROR_WANT_READ) return false;
      const auto in = raw_.read(5000ms, std::string_view("\x16", 1));
      if (in.empty()) return false;
      BIO_write(in_, in.data(), static_cast<int>(in.size()));
    }
    return false;
  }
  // Sends `request` and gives its whole answer: the head and as many body bytes as it declares. The
  // request's records go out in `pieces` sends, a short pause between them.
  std::string answer(const std::string& request, std::size_t pieces = 1) {
    return send_until(request, 100, [](const std::string& plain) { return is_whole(plain); }, pieces);
  }
  // Where the body of `answer` starts and how long its head says it is, if the head is whole.
  static std::optional<std::pair<std::size_t, std::size_t>> body_of(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    std::string head = answer.substr(0, end);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = head.find("\r\ncontent-length: ");
    if (at == std::string::npos) return std::nullopt;
    return std::pair{end + 4, static_cast<std::size_t>(std::stoull(head.substr(at + 18)))};
  }
  static bool is_whole(const std::string& answer) {
    const auto body = body_of(answer);
    return body && answer.size() >= body->first + body->second;
  }
  // Sends `request` and gives what arrives until `until` is read.
  std::string exchange(const std::string& request, std::string_view until) {
    return send_until(request, 50,
                      [until](const std::string& plain) { return plain.find(until) != std::string::npos; });
  }

 private:
  // Sends `request` and reads what arrives, 200 ms at a time for at most `rounds`, until `done`.
  template <typename Done>
  std::string send_until(const std::string& request, int rounds, Done done, std::size_t pieces = 1) {
    SSL_write(ssl_.get(), request.data(), static_cast<int>(request.size()));
    const std::string records = outgoing();
    for (std::size_t i = 0; i < pieces; ++i) {
      if (i > 0) std::this_thread::sleep_for(20ms);
      const std::size_t from = records.size() * i / pieces, to = records.size() * (i + 1) / pieces;
      raw_.send(records.substr(from, to - from));
    }
    std::string plain;
    for (int round = 0; round < rounds && !done(plain) && !raw_.closed(); ++round) {
      const auto in = raw_.read(200ms);
      BIO_write(in_, in.data(), static_cast<int>(in.size()));
      char buf[4096];
      for (int n; (n = SSL_read(ssl_.get(), buf, sizeof buf)) > 0;)
        plain.append(buf, static_cast<std::size_t>(n));
    }
    return plain;
  }

  Raw& raw_;
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx_;
  std::unique_ptr<SSL, void (*)(SSL*)> ssl_{nullptr, SSL_free};
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

// TLS state is made only for a whole first record: a hello cut in pieces is still answered, one that
// stops part way is closed by the handshake's time limit, and neither keeps others waiting.
TEST(Connections, TlsHellosInPiecesAreServedAndUnfinishedOnesClosed) {
  Server s({"--token", kToken});
  const auto port = port_of(s);
  std::vector<std::unique_ptr<Raw>> unfinished;
  for (int i = 0; i < 20; ++i) {
    unfinished.push_back(std::make_unique<Raw>(port));
    TlsClient client(*unfinished.back());
    client.send_part_of_hello();
  }
  for (std::size_t pieces : {1, 2, 7, 300}) {
    SCOPED_TRACE(pieces);
    Raw raw(port);
    TlsClient client(raw);
    ASSERT_TRUE(client.handshake(pieces));
    EXPECT_NE(
        client.exchange("GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "\r\n\r\n").find("200 OK"),
        std::string::npos);
  }
  for (auto& c : unfinished) {
    c->read(60000ms);
    EXPECT_TRUE(c->closed()) << "a hello cut short kept its connection";
  }
}

// Peers that go away after their handshake, before or after sending a request and without a
// close_notify: the server's own close_notify and answers meet a closed socket, and it serves on.
TEST(Connections, TlsPeersThatVanishLeaveOthersServed) {
  mivo_testing::ServerOptions options;
  options.args = {"--token", kToken};
  options.token = kToken;
  Server s(options);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    Raw raw(port_of(s));
    TlsClient client(raw);
    ASSERT_TRUE(client.handshake(1));
    if (i % 2 == 1) client.exchange("GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "");
  }
  std::this_thread::sleep_for(300ms);
  expect_served(s);
}

// A kept-alive TLS connection reuses its buffers from answer to answer: large pages (sent in several
// writes), small answers (sealed with their head) and the same page again each arrive whole and alone.
TEST(Connections, AnswersOnOneTlsConnectionEachArriveWholeAndAlone) {
  mivo_testing::ServerOptions options;
  options.args = {"--token", kToken};
  options.token = kToken;
  Server s(options);
  for (int i = 0; i < 40; ++i) {
    const json save{{"url", "https://example.com/" + std::to_string(i)},
                    {"title", std::string(3000, static_cast<char>('a' + i % 26))}};
    ASSERT_LT(s.call("POST", "/bookmarks", save.dump()).status, 300);
  }
  Raw raw(port_of(s));
  TlsClient client(raw);
  ASSERT_TRUE(client.handshake(1));
  const char* const paths[] = {"/bookmarks?limit=50", "/health", "/bookmarks?limit=1", "/bookmarks?limit=50",
                               "/health"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const std::string answer =
        client.answer("GET /v2" + std::string(path) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    const auto body = TlsClient::body_of(answer);
    ASSERT_TRUE(body);
    ASSERT_EQ(answer.size(), body->first + body->second) << "an answer cut short or followed by stray bytes";
    const json got = json::parse(answer.substr(body->first), nullptr, false);
    ASSERT_FALSE(got.is_discarded());
    if (std::string_view(path) == "/health") continue;
    // The same page on a connection of its own.
    EXPECT_EQ(got.at("data"), s.call("GET", path).js().at("data"));
  }
}

// Requests reach the TLS session in whatever pieces the network brings them: a head larger than a
// waiting connection reads at once, a body of many records, and records cut across sends with
// pauses between. Each is answered whole, and the one kept-alive connection serves on.
TEST(Connections, TlsRequestsInAnyPiecesAreAnsweredWhole) {
  mivo_testing::ServerOptions options;
  options.args = {"--token", kToken};
  options.token = kToken;
  Server s(options);
  Raw raw(port_of(s));
  TlsClient client(raw);
  ASSERT_TRUE(client.handshake(1));
  const std::string health = "GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string filler = "X-Filler: " + std::string(6000, 'f') + "\r\n";
  const std::string save =
      json{{"url", "https://example.com/long"}, {"title", "Long"}, {"notes", std::string(40000, 'n')}}.dump();
  const std::string post = post_head("/bookmarks", save.size(), kToken) + save;
  struct Case {
    const char* name;
    std::string request;
    std::size_t pieces;
  };
  const Case cases[] = {
      {"a head larger than one read", health + filler + "\r\n", 1},
      {"records cut across sends", health + "\r\n", 7},
      {"a body of many records", post, 1},
      {"a body cut across sends", post, 13},
      {"a large head cut across sends", health + filler + "\r\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = client.answer(c.request, c.pieces);
    EXPECT_EQ(answer.rfind("HTTP/1.1 2", 0), 0u) << answer.substr(0, 200);
    const auto body = TlsClient::body_of(answer);
    ASSERT_TRUE(body);
    ASSERT_EQ(answer.size(), body->first + body->second) << "an answer cut short or followed by stray bytes";
  }
  EXPECT_NE(client.answer(health + "\r\n").find("\"status\":\"ok\""), std::string::npos);
}

TEST(Connections, BodiesWaitForAuthenticationAndAreBounded) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  // No token, or a wrong one: refused on the head, the body never read.
  for (const std::string& token : {std::string(), std::string("wrong")}) {
    Raw c(port);
    c.send(post_head("/bookmarks", 8000000, token));
    const auto answer = c.read(5000ms);
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
  }
  // Pairing redemption needs no token and reads only a small body.
  Raw redeem(port);
  redeem.send(post_head("/pairing/redeem", 100000, ""));
  EXPECT_EQ(redeem.read(5000ms).rfind("HTTP/1.1 413", 0), 0u);
}

// A body the server has no reason to read (no valid token, over the route's limit, a throttled
// peer) is answered, and the server takes in at most 16 MiB more of it (and what the socket's
// buffers hold): a client cannot make it take in a body nobody reads. Over HTTP/1.1 the
// connection then closes; over HTTP/2 the stream is reset and the connection serves on.
TEST(Connections, RefusedBodiesEndAfterTheBudget) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  constexpr std::uint64_t kCap = std::uint64_t{96} << 20;
  // The budget and what the two sockets' buffers hold.
  constexpr std::uint64_t kMostTaken = std::uint64_t{40} << 20;
  // A peer of its own is throttled: ten failures within the minute.
  for (int i = 0; i < 10; ++i) {
    Raw failing(port, "127.0.0.3");
    failing.send("GET /v2/devices HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer wrong\r\n\r\n");
    ASSERT_EQ(failing.read(5000ms, "\r\n\r\n").rfind("HTTP/1.1 401", 0), 0u);
  }
  std::string chunks;
  for (int i = 0; i < 16; ++i) chunks += "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  const std::string chunked =
      "POST /v2/bookmarks HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n";
  const struct {
    const char* name;
    const char* from;
    std::string head;
    std::string body;
    const char* status;
  } cases[] = {
      {"no token", "127.0.0.1", chunked + "\r\n", chunks, "HTTP/1.1 401"},
      {"a wrong token", "127.0.0.1", chunked + "Authorization: Bearer wrong\r\n\r\n", chunks, "HTTP/1.1 401"},
      {"over the limit", "127.0.0.1", post_head("/bookmarks", std::uint64_t{1} << 30, kToken),
       std::string(1 << 20, 'x'), "HTTP/1.1 413"},
      {"a throttled peer", "127.0.0.3", chunked + "\r\n", chunks, "HTTP/1.1 429"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw raw(port, c.from);
    ASSERT_EQ(raw.send(c.head), c.head.size());
    const auto [answer, sent] = raw.pour(c.body, kCap);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 200);
    EXPECT_TRUE(raw.closed());
    EXPECT_LT(sent, kMostTaken);
  }
  // Over HTTP/2 the stream is reset without error once the budget has arrived, the stream's window
  // (1 MiB) at most beyond it; the connection serves on.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } streams[] = {
      {"no token", {}, 401},
      {"over the limit", {{"authorization", "Bearer " + kToken}, {"content-length", "1073741824"}}, 413}};
  for (const auto& c : streams) {
    SCOPED_TRACE(c.name);
    Raw raw(port);
    const auto r = pour_http2(raw, "/v2/bookmarks", c.headers, kCap);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reset, std::optional<std::uint32_t>(NGHTTP2_NO_ERROR));
    EXPECT_LT(r.sent, std::uint64_t{18} << 20);
  }
  expect_served(s);
}

TEST(Connections, UnfinishedBodiesAreBoundedAndTheirMemoryReturns) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  const auto pid = s.child().pid();
  expect_served(s);
  const long start = rss_kib(pid);
  const std::uint64_t length = 7900000;
  const std::string half(length / 2, ' ');
  std::vector<std::unique_ptr<Raw>> clients;
  long peak = start;
  int refused = 0;
  for (int i = 0; i < 100; ++i) {
    clients.push_back(std::make_unique<Raw>(port));
    clients.back()->send(post_head("/bookmarks", length, kToken));
    clients.back()->send(half, 1000ms);
    if (clients.back()->read(10ms).rfind("HTTP/1.1 503", 0) == 0) ++refused;
    peak = std::max(peak, rss_kib(pid));
  }
  for (auto& c : clients)
    if (c->read(10ms).rfind("HTTP/1.1 503", 0) == 0) ++refused;
  EXPECT_GT(refused, 0);
  expect_served(s);
  peak = std::max(peak, rss_kib(pid));
  clients.clear();
  // Sanitizer builds keep freed memory in quarantine: the bounds are checked only without them.
  if (!mivo_testing::memory_is_measured()) return expect_served(s);
  // Never more than the body budget (256 MiB) on top of the start, with room for the rest.
  EXPECT_LT(peak - start, 320L * 1024) << "start " << start << " KiB, peak " << peak << " KiB";
  // Once the clients are gone the memory goes back to the system.
  long now = rss_kib(pid);
  for (int i = 0; i < 100 && now - start > 48L * 1024; ++i) {
    std::this_thread::sleep_for(100ms);
    now = rss_kib(pid);
  }
  EXPECT_LT(now - start, 48L * 1024) << "start " << start << " KiB, after " << now << " KiB";
  expect_served(s);
}

// A HEAD is answered with the head a GET gets, its length included, and never a body, over
// HTTP/1.1 and HTTP/2 alike: the guard's refusals, the router's 404 and 405, the throttle's 429.
// Over HTTP/1.1 the next answer on the connection follows the head at once.
TEST(Http, HeadRequestsGetTheHeadAlone) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  const std::string mac = "Authorization: Bearer " + kToken;
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> headers;
    long status;
    bool as_get;  // a GET gets the same answer, its body included
  } cases[] = {
      {"no token", "/v2/bookmarks", {}, 401, true},
      {"a browser origin", "/v2/health", {"Origin: https://a.example"}, 403, true},
      {"an unknown path", "/v2/nowhere", {mac}, 404, true},
      {"outside /v2", "/health", {}, 404, true},
      {"a route that serves no HEAD", "/v2/health", {mac}, 405, false},
      {"a throttled peer", "/v2/devices", {"Authorization: Bearer wrong"}, 429, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.status == 429)
      for (int i = 0; i < 10; ++i) ASSERT_EQ(request("GET", s.url() + c.path, c.headers).status, 401);
    for (const auto proto : {mivo_testing::Proto::Http1, mivo_testing::Proto::Http2PriorKnowledge}) {
      SCOPED_TRACE(proto == mivo_testing::Proto::Http1 ? "HTTP/1.1" : "HTTP/2");
      const auto get = request("GET", s.url() + c.path, c.headers, {}, proto);
      const auto head = request("HEAD", s.url() + c.path, c.headers, {}, proto);
      EXPECT_EQ(head.status, c.status);
      EXPECT_EQ(head.body, "");
      ASSERT_TRUE(head.headers.contains("content-length"));
      if (!c.as_get) {
        EXPECT_EQ(head.headers.at("content-length"), "0");
        continue;
      }
      EXPECT_EQ(get.status, c.status);
      EXPECT_EQ(head.headers.at("content-length"), std::to_string(get.body.size()));
    }
    Raw raw(port);
    std::string both = "HEAD " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : c.headers) both += h + "\r\n";
    // A valid token's 200 also clears this peer's failures for the next case.
    both += "\r\nGET /v2/pairing/hosts HTTP/1.1\r\nHost: 127.0.0.1\r\n" + mac + "\r\n\r\n";
    raw.send(both);
    const auto answers = raw.read(5000ms, "\r\n\r\nHTTP/1.1 ");
    const auto next = answers.find("\r\n\r\n");
    ASSERT_NE(next, std::string::npos) << answers;
    EXPECT_EQ(answers.compare(next + 4, 9, "HTTP/1.1 "), 0) << answers;
  }
}

TEST(Http, MalformedRequestsGetA400BeforeTheConnectionCloses) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  for (const std::string& bad :
       {std::string("GARBAGE\r\n\r\n"), std::string("GET /v2/health XTTP/1.1\r\n\r\n"),
        std::string("GET /v2/health HTTP/1.1\r\nBad Header\r\n\r\n"),
        std::string("POST /v2/pairing/redeem HTTP/1.1\r\nContent-Length: x\r\n\r\n")}) {
    Raw c(port);
    c.send(bad);
    const auto answer = c.read(5000ms);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << bad.substr(0, 40) << " -> " << answer;
    EXPECT_TRUE(c.closed());
  }
  expect_served(s);
}

TEST(Http, HeadsOverTheLimitGet414Or431BeforeTheConnectionCloses) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"GET /v2/media/" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n",
       "HTTP/1.1 414"},
      {"GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(70000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431"}};
  for (const auto& [head, status] : cases) {
    Raw c(port);
    c.send(head);
    const auto answer = c.read(5000ms);
    EXPECT_EQ(answer.rfind(status, 0), 0u) << head.substr(0, 40) << " -> " << answer.substr(0, 200);
    EXPECT_TRUE(c.closed());
  }
  expect_served(s);
}

TEST(Http, AbsoluteFormTargetDoesNotChooseTheHostOfLinks) {
  Server s(Server::plain(kToken));
  const auto port = port_of(s);
  const auto body = json{{"mimeType", "image/png"}, {"sizeBytes", 4}, {"fileName", "a.png"}}.dump();
  Raw c(port);
  c.send("POST http://evil.example/v2/media/upload-url HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer " + kToken + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const auto answer = c.read(5000ms);
  EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;
  EXPECT_EQ(answer.find("evil.example"), std::string::npos) << answer;
  EXPECT_NE(answer.find("http://127.0.0.1:" + std::to_string(port) + "/v2/media/"), std::string::npos)
      << answer;
}

}  // namespace
}  // namespace mivo_server
