// Answers sealed into TLS records in one buffer or straight onto a socket: a peer reads them back
// whole and in order, over TLS 1.2 and 1.3, and the session keeps working through its own output
// afterwards.
#include "tls_seal.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "mivo_server/tls.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server::server {
namespace {

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using Ctx = std::unique_ptr<SSL_CTX, CtxFree>;
using Ssl = std::unique_ptr<SSL, SslFree>;

// One end of a TLS session over an in-memory BIO pair (as the server's streams hold theirs):
// `network` is the side the bytes leave and arrive by.
struct End {
  Ssl ssl;
  BIO* network = nullptr;

  End(SSL_CTX* ctx, bool server) : ssl(SSL_new(ctx)) {
    BIO* inner = nullptr;
    BIO_new_bio_pair(&inner, 0, &network, 0);
    SSL_set_bio(ssl.get(), inner, inner);
    server ? SSL_set_accept_state(ssl.get()) : SSL_set_connect_state(ssl.get());
  }
  ~End() { BIO_free(network); }
  End(const End&) = delete;
  End& operator=(const End&) = delete;
};

// Moves what `from` sent to `to`, as much as `to` takes now; gives the bytes moved.
std::size_t shuttle(End& from, End& to) {
  std::size_t moved = 0;
  char buf[4096];
  while (BIO_ctrl_pending(from.network) > 0 && BIO_ctrl_get_write_guarantee(to.network) > 0) {
    const int want = static_cast<int>(std::min<std::size_t>(
        {sizeof buf, BIO_ctrl_pending(from.network), BIO_ctrl_get_write_guarantee(to.network)}));
    const int n = BIO_read(from.network, buf, want);
    if (n <= 0) break;
    EXPECT_EQ(BIO_write(to.network, buf, n), n);
    moved += static_cast<std::size_t>(n);
  }
  return moved;
}

// What `reader` decrypts of `records`, fed to it in the pieces its BIO takes.
std::string read_back(End& reader, std::string_view records) {
  std::string plain;
  char buf[16384];
  while (true) {
    if (!records.empty()) {
      const auto room = BIO_ctrl_get_write_guarantee(reader.network);
      const int n = BIO_write(reader.network, records.data(),
                              static_cast<int>(std::min<std::size_t>(room, records.size())));
      if (n > 0) records.remove_prefix(static_cast<std::size_t>(n));
    }
    std::size_t got = 0;
    const bool read = SSL_read_ex(reader.ssl.get(), buf, sizeof buf, &got) == 1;
    if (read) plain.append(buf, got);
    if (!read && records.empty()) break;
  }
  ERR_clear_error();
  return plain;
}

class TlsSealTest : public ::testing::Test {
 protected:
  TlsSealTest() {
    const auto material = tls::load_or_generate(dir_.path() / "tls", {"localhost"});
    server_ctx_.reset(SSL_CTX_new(TLS_server_method()));
    client_ctx_.reset(SSL_CTX_new(TLS_client_method()));
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(server_ctx_.get(), material.cert_path.c_str()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(server_ctx_.get(), material.key_path.c_str(), SSL_FILETYPE_PEM), 1);
  }

  // Runs both handshakes to the end over the pair's BIOs.
  static void handshake(End& server, End& client) {
    for (int round = 0; round < 50; ++round) {
      const bool client_done = SSL_do_handshake(client.ssl.get()) == 1;
      shuttle(client, server);
      const bool server_done = SSL_do_handshake(server.ssl.get()) == 1;
      shuttle(server, client);
      if (client_done && server_done) return;
    }
    ADD_FAILURE() << "handshake did not finish";
  }

  mivo_testing::TempDir dir_{"mivo-tls-seal"};
  Ctx server_ctx_;
  Ctx client_ctx_;
};

TEST_F(TlsSealTest, APeerReadsTheSealedPiecesWholeAndTheSessionGoesOn) {
  std::string body(250 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 256007\r\n\r\n";
  const struct {
    const char* name;
    int version;
    std::string_view first, second;
  } cases[] = {
      {"TLS 1.3, head and a large body", TLS1_3_VERSION, head, body},
      {"TLS 1.2, head and a large body", TLS1_2_VERSION, head, body},
      {"TLS 1.3, an empty piece and one record exactly", TLS1_3_VERSION, std::string_view(),
       std::string_view(body).substr(0, 16384)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SSL_CTX_set_max_proto_version(server_ctx_.get(), c.version);
    End server(server_ctx_.get(), true);
    End client(client_ctx_.get(), false);
    handshake(server, client);
    ASSERT_EQ(SSL_version(server.ssl.get()), c.version);

    std::vector<char> out = {'x'};  // sealed records are appended after what is there
    ASSERT_TRUE(seal_records(server.ssl.get(), {c.first, c.second}, out));
    EXPECT_EQ(BIO_ctrl_pending(server.network), 0u) << "records went to the session's own output";
    ASSERT_EQ(out.front(), 'x');
    EXPECT_EQ(read_back(client, std::string_view(out.data() + 1, out.size() - 1)),
              std::string(c.first) + std::string(c.second));

    // The session's own output is back in place: a plain write reaches the peer.
    ASSERT_EQ(SSL_write(server.ssl.get(), "after", 5), 5);
    EXPECT_GT(shuttle(server, client), 0u);
    EXPECT_EQ(read_back(client, {}), "after");
  }
}

// A connected pair of local stream sockets, closed when it goes.
struct SocketPair {
  int ours = -1, peer = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ours = fds[0];
    peer = fds[1];
  }
  ~SocketPair() {
    if (ours >= 0) ::close(ours);
    if (peer >= 0) ::close(peer);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  // Everything the peer can read now.
  std::string drain() const {
    std::string got;
    char buf[65536];
    for (;;) {
      const auto n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

TEST_F(TlsSealTest, RecordsSentStraightToTheSocketAndWhatItLeftReadBackInOrder) {
  std::string body(250 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 5 % 26);
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 256007\r\n\r\n";
  const struct {
    const char* name;
    int send_buffer;  // 0: as the system gives it
    std::string_view first, second;
    bool leaves_some;  // the socket cannot take it all at once
  } cases[] = {
      {"a short answer", 0, "HTTP/1.1 204 No Content\r\n\r\n", std::string_view(), false},
      {"head and a large body, the socket full part way", 4096, head, body, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    End server(server_ctx_.get(), true);
    End client(client_ctx_.get(), false);
    handshake(server, client);
    SocketPair sockets;
    if (c.send_buffer > 0) {
      ASSERT_EQ(::setsockopt(sockets.ours, SOL_SOCKET, SO_SNDBUF, &c.send_buffer, sizeof c.send_buffer), 0);
    }

    std::vector<char> unsent;
    ASSERT_TRUE(seal_and_send(server.ssl.get(), sockets.ours, {c.first, c.second}, unsent));
    EXPECT_EQ(BIO_ctrl_pending(server.network), 0u) << "records went to the session's own output";
    EXPECT_EQ(!unsent.empty(), c.leaves_some);
    const std::string records = sockets.drain() + std::string(unsent.begin(), unsent.end());
    EXPECT_EQ(read_back(client, records), std::string(c.first) + std::string(c.second));

    ASSERT_EQ(SSL_write(server.ssl.get(), "after", 5), 5);
    EXPECT_GT(shuttle(server, client), 0u);
    EXPECT_EQ(read_back(client, {}), "after");
  }
}

TEST_F(TlsSealTest, ASocketWhosePeerIsGoneFailsTheSend) {
  End server(server_ctx_.get(), true);
  End client(client_ctx_.get(), false);
  handshake(server, client);
  SocketPair sockets;
  ::close(sockets.peer);
  sockets.peer = -1;
  std::vector<char> unsent;
  EXPECT_FALSE(
      seal_and_send(server.ssl.get(), sockets.ours, {std::string(std::size_t{64} * 1024, 'z')}, unsent));
}

TEST_F(TlsSealTest, NothingIsSealedBeforeTheHandshakeEnds) {
  End server(server_ctx_.get(), true);
  std::vector<char> out;
  EXPECT_FALSE(seal_records(server.ssl.get(), {"early"}, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace mivo_server::server
