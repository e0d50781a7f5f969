// The server's TLS socket over a real loopback connection: a read takes every record that has
// arrived, up to its buffer, and what ended them (the peer's close_notify, or its going without one)
// comes with the read after the bytes, never in place of them; a socket it cannot use is refused
// with its error.
#include "tls_stream.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mivo_base/unique_fd.hpp"
#include "mivo_server/tls.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server::server::detail {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

enum class Ending { CloseNotify, Gone };

struct Case {
  const char* name;
  Ending ending;
  error_code expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TlsStreamReadTest : public ::testing::TestWithParam<Case> {};

// A client on a plain blocking socket: shakes hands, sends `records` records of `record` bytes,
// then ends as `ending` says.
void client(std::uint16_t port, std::size_t records, std::size_t record, Ending ending) {
  const std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  const mivo_base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  SSL_set_fd(ssl.get(), fd.get());
  ASSERT_EQ(SSL_connect(ssl.get()), 1);
  for (std::size_t i = 0; i < records; ++i) {
    const std::string piece(record, static_cast<char>('a' + i % 26));
    ASSERT_EQ(SSL_write(ssl.get(), piece.data(), static_cast<int>(piece.size())), static_cast<int>(record));
  }
  if (ending == Ending::CloseNotify) SSL_shutdown(ssl.get());
}

TEST_P(TlsStreamReadTest, OneReadTakesEveryRecordThereAndTheEndComesAfterThem) {
  mivo_testing::TempDir dir{"mivo-tls-stream"};
  const auto material = tls::load_or_generate(dir.path() / "tls", {"localhost"});
  const std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_server_method()));
  ASSERT_EQ(SSL_CTX_use_certificate_chain_file(ctx.get(), material.cert_path.c_str()), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx.get(), material.key_path.c_str(), SSL_FILETYPE_PEM), 1);
  // No session tickets: a client that closes with unread bytes would reset the connection.
  SSL_CTX_set_num_tickets(ctx.get(), 0);

  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  constexpr std::size_t kRecords = 6, kRecord = std::size_t{16} * 1024;
  std::thread peer(client, acceptor.local_endpoint().port(), kRecords, kRecord, GetParam().ending);
  TlsSocket stream(acceptor.accept(), ctx.get());
  error_code handshake = asio::error::would_block;
  stream.async_handshake(asio::ssl::stream_base::server, [&](error_code ec) { handshake = ec; });
  io.run();
  io.restart();
  peer.join();
  ASSERT_FALSE(handshake) << handshake.message();

  // Everything the peer sent is in the socket now: reads until the end, each as large as it can be.
  std::vector<char> buffer(std::size_t{1} << 20);
  std::string received;
  std::vector<std::size_t> reads;
  error_code ended;
  while (!ended) {
    stream.async_read_some(asio::buffer(buffer), [&](error_code ec, std::size_t n) {
      ended = ec;
      if (!ec) {
        received.append(buffer.data(), n);
        reads.push_back(n);
      }
    });
    io.run();
    io.restart();
  }
  EXPECT_EQ(ended, GetParam().expected) << ended.message();
  ASSERT_EQ(received.size(), kRecords * kRecord);
  for (std::size_t i = 0; i < kRecords; ++i)
    EXPECT_EQ(received.find_first_not_of(static_cast<char>('a' + i % 26), i * kRecord),
              i + 1 == kRecords ? std::string::npos : (i + 1) * kRecord);
  EXPECT_EQ(reads, std::vector<std::size_t>{kRecords * kRecord});
}

INSTANTIATE_TEST_SUITE_P(Endings, TlsStreamReadTest,
                         ::testing::Values(Case{"CloseNotify", Ending::CloseNotify, asio::error::eof},
                                           Case{"GoneWithoutIt", Ending::Gone,
                                                asio::ssl::error::stream_truncated}),
                         [](const auto& info) { return std::string(info.param.name); });

// A socket that cannot be made non-blocking (here one never opened) gives no session, and says why
// rather than reading as a lack of memory.
TEST(TlsSocketTest, ASocketThatCannotBeMadeNonBlockingIsRefusedWithItsError) {
  const std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_server_method()));
  asio::io_context io;
  try {
    TlsSocket socket(tcp::socket(io), ctx.get());
    ADD_FAILURE() << "a session over a closed socket";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), error_code(asio::error::bad_descriptor));
  }
}

}  // namespace
}  // namespace mivo_server::server::detail
