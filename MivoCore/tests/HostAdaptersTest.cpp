// The host adapters against real sockets: a local TLS server with a self-signed certificate
// (an OpenSSL accept loop in the test), a plain loopback server, and the token and log adapters.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "MivoCore/HostAdapters.hpp"
#include "mivo_base/hex.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_testing/loopback.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace MivoCore::testing {
namespace {

// A self-signed P-256 certificate for "localhost" and its SHA-256 pin.
struct Certificate {
  // The struct owns both pointers and frees them in its destructor. A copy would free them twice,
  // which is why copying is deleted.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pin;

  Certificate() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour ago until a day from now, both in seconds relative to
    // the current time.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    // The name points into the certificate itself, so adding the entry changes the subject in
    // place. The -1 arguments mean a zero-terminated text and appending at the end.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Using the subject as issuer too, and signing with its own key, is what makes the certificate
    // self-signed.
    X509_set_issuer_name(cert, name);
    // Signing comes after all fields are set, since the signature covers them; a later change
    // would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest covers the whole encoded certificate including the signature, so it has to be
    // taken last. SHA-256 gives 32 bytes, which become a pin of 64 hex digits.
    X509_digest(cert, EVP_sha256(), digest, &length);
    pin = mivo_base::hex::encode(std::span<const std::uint8_t>(digest, length));
  }
  ~Certificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
};

// Accepts connections one at a time on 127.0.0.1, reads one request and answers it.
class TestServer {
 public:
  // One record per accepted connection, also when the TLS handshake fails, so tests can tell a
  // refused connection from one that was never opened.
  struct Connection {
    bool handshakeDone = false;
    std::string received;  // application bytes, after the handshake
  };

  // Without a certificate the server speaks plain HTTP. An empty response makes it read the
  // request and then stay quiet.
  TestServer(const Certificate* tls, std::string response) : response_(std::move(response)) {
    if (tls != nullptr) {
      context_ = SSL_CTX_new(TLS_server_method());
      // OpenSSL takes its own references to the certificate and key, so the context does not
      // depend on the Certificate object staying alive.
      SSL_CTX_use_certificate(context_, tls->cert);
      SSL_CTX_use_PrivateKey(context_, tls->key);
    }
    const auto listener = mivo_testing::listen_on_loopback(8);
    listener_ = listener.fd;
    port_ = listener.port;
    // The thread starts last, in the body: by then the listener is set and the mutex and condition
    // variable, declared after the thread member, are constructed.
    thread_ = std::thread([this] { run(); });
  }
  ~TestServer() {
    // The flag is set before the listener is shut down, so the loop ends whether the thread is
    // blocked in accept or still serving a connection.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // The listener is closed only after the join, so its descriptor number cannot be reused while
    // the thread may still call accept on it. If a connection is in progress, the join waits for
    // it to end.
    thread_.join();
    ::close(listener_);
    // For a plain server the context is null, which SSL_CTX_free accepts.
    SSL_CTX_free(context_);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // The finished connections, once at least `expected` of them are (or after five seconds):
  // the server finishes a connection a little after the client has given up on it.
  std::vector<Connection> connections(std::size_t expected = 1) {
    mivo_base::MutexLock lock(mutex_);
    // The wait gives up the mutex while it sleeps, so record can add to the list. After the five
    // seconds the list is returned as it stands, so callers check its size before they index it.
    recorded_.wait_for(mutex_, std::chrono::seconds(5),
                       [&]() REQUIRES(mutex_) { return connections_.size() >= expected; });
    return connections_;
  }

 private:
  // Connections are served strictly one after another: a client that keeps one open delays the
  // next until it closes or a read times out.
  void run() {
    while (!stopping_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      // accept fails once the destructor has shut the listener down, and that ends the thread.
      if (fd < 0) return;
      // Each receive gives up after five seconds without data, so a client that goes quiet cannot
      // hold the thread, and with it the destructor, forever.
      timeval timeout{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      serve(fd);
      ::close(fd);
    }
  }

  // Handles one connection: the handshake if there is a TLS context, one request, then the answer
  // or the wait. Both ways out record the connection; the descriptor itself stays open for run to
  // close.
  void serve(int fd) {
    Connection connection;
    SSL* ssl = nullptr;
    if (context_ != nullptr) {
      ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      // A client that rejects the certificate ends up here, because it breaks off before
      // completing the handshake.
      if (SSL_accept(ssl) != 1) {
        // Whatever the peer sends now would be application data we never asked for.
        char probe[256];
        const int n = SSL_read(ssl, probe, sizeof probe);
        if (n > 0) connection.received.assign(probe, static_cast<std::size_t>(n));
        SSL_free(ssl);
        // A failed handshake is recorded with handshakeDone still false, so waiting for a number
        // of connections counts it too.
        record(std::move(connection));
        return;
      }
    }
    // Plain connections get the flag as well, since they have no handshake to fail.
    connection.handshakeDone = true;
    // Hides the difference between TLS and plain reads. Either way a result of 0 or less means the
    // end, an error or the five-second timeout.
    auto readSome = [&](char* out, int size) {
      return ssl != nullptr ? SSL_read(ssl, out, size) : static_cast<int>(::recv(fd, out, size, 0));
    };
    // One request: the head, then as many body bytes as Content-Length says.
    std::size_t wanted = std::string::npos;
    char chunk[4096];
    // The request may arrive in pieces, so the head is searched for after each read. The wanted
    // size stays npos until the blank line is found and is computed only once.
    while (true) {
      const std::size_t headEnd = connection.received.find("\r\n\r\n");
      if (headEnd != std::string::npos && wanted == std::string::npos) {
        // The total is the head, its four-byte terminator and the announced body. With the blank
        // line at offset 100 and Content-Length: 2, reading stops at 106 bytes.
        wanted = headEnd + 4;
        const std::size_t at = connection.received.find("Content-Length: ");
        // A match behind the head would be body text and is ignored. The 16 added below skips the
        // header name, the colon and the space.
        if (at != std::string::npos && at < headEnd)
          wanted += std::stoul(connection.received.substr(at + 16));
      }
      if (wanted != std::string::npos && connection.received.size() >= wanted) break;
      const int n = readSome(chunk, sizeof chunk);
      if (n <= 0) break;
      connection.received.append(chunk, static_cast<std::size_t>(n));
    }
    // Only a request whose head arrived is answered. On the plain path MSG_NOSIGNAL keeps a client
    // that has already hung up from killing the test process with SIGPIPE.
    if (!response_.empty() && wanted != std::string::npos) {
      if (ssl != nullptr) {
        SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
      } else {
        (void)::send(fd, response_.data(), response_.size(), MSG_NOSIGNAL);
      }
    } else {
      while (readSome(chunk, sizeof chunk) > 0) {
      }  // silent: wait for the client to give up
    }
    if (ssl != nullptr) {
      // Sends the TLS close notice, so the client sees a proper end and not a cut connection.
      // Freeing the SSL object leaves the descriptor open, since SSL_set_fd does not take it over.
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    record(std::move(connection));
  }

  void record(Connection connection) {
    {
      mivo_base::MutexLock lock(mutex_);
      connections_.push_back(std::move(connection));
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    recorded_.notify_all();
  }

  std::string response_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it on the test's thread while the server thread reads it.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mivo_base::Mutex mutex_;
  mivo_base::CondVar recorded_;
  std::vector<Connection> connections_ GUARDED_BY(mutex_);
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Test: yes\r\nConnection: close\r\n\r\nok";
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone";
const std::string kNoBody = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

FfiHttpRequest get(std::string url) { return FfiHttpRequest{"GET", std::move(url), {}, std::nullopt}; }

// Returns the message of the HostError that the request must end in. If the request succeeds, the
// test is marked as failed and the empty text is returned.
std::string failureOf(URLSessionTransport& transport, const FfiHttpRequest& request) {
  try {
    transport.execute(request);
  } catch (const HostError& error) {
    EXPECT_EQ(error.errorCase(), HostError::Case::Failed);
    return error.message();
  }
  ADD_FAILURE() << "no failure";
  return {};
}

TEST(HostPinnedTransport, TheRightPinIsAcceptedWithASelfSignedCertificate) {
  Certificate certificate;
  TestServer server(&certificate, kOk);
  // The spaces around the pin check that it is trimmed before it is parsed and compared.
  auto session =
      std::make_shared<CurlURLSession>(URLSessionConfiguration{" " + certificate.pin + " ", nullptr});
  URLSessionTransport transport(session);
  FfiHttpRequest request{"POST",
                         "https://127.0.0.1:" + std::to_string(server.port()) + "/v2/bookmarks",
                         {{"Authorization", "Bearer a"}, {"X-Twice", "1"}, {"x-twice", "2"}},
                         Bytes{'{', '}'}};
  const FfiHttpResponse response = transport.execute(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, (Bytes{'o', 'k'}));
  bool found = false;
  // The headers are searched rather than indexed, so their order and number do not matter.
  for (const HttpHeader& h : response.headers) found |= h.name == "X-Test" && h.value == "yes";
  EXPECT_TRUE(found);
  const auto connections = server.connections();
  ASSERT_EQ(connections.size(), 1u);
  const std::string& sent = connections[0].received;
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(sent.rfind("POST /v2/bookmarks HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(sent.find("Authorization: Bearer a\r\n"), std::string::npos);
  // Two headers of one name: only the second value is sent.
  EXPECT_NE(sent.find("X-Twice: 2\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("X-Twice: 1"), std::string::npos);
  // libcurl adds a form content type to a POST by itself, so its absence shows that the transport
  // sends only the headers it was given.
  EXPECT_EQ(sent.find("Content-Type"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 2), "{}");
  // An upper-case pin and a host name that the certificate does not need to carry work the same.
  std::string upperPin = certificate.pin;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upperPin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  URLSessionTransport upper(std::make_shared<CurlURLSession>(URLSessionConfiguration{upperPin, nullptr}));
  EXPECT_EQ(upper.execute(get("https://127.0.0.1:" + std::to_string(server.port()) + "/")).status, 200);
}

TEST(HostPinnedTransport, AWrongPinIsRefusedBeforeAnyRequestByte) {
  Certificate certificate;
  // A second certificate has its own key and signature and therefore another pin, although it
  // carries the same name.
  Certificate other;
  TestServer server(&certificate, kOk);
  URLSessionTransport pinnedToOther(
      std::make_shared<CurlURLSession>(URLSessionConfiguration{other.pin, nullptr}));
  // The URL uses the name in the certificate, so the refusal comes from the pin or the missing
  // trust and not from a host name mismatch.
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/v2/secret";
  EXPECT_NE(failureOf(pinnedToOther, get(url)).find("certificate"), std::string::npos);
  // Without a pin the self-signed certificate is not trusted either.
  URLSessionTransport unpinned(std::make_shared<CurlURLSession>());
  EXPECT_NE(failureOf(unpinned, get(url)).find("certificate"), std::string::npos);
  // Both clients have failed by now, but the server may still be finishing, so this waits for two
  // records.
  const auto connections = server.connections(2);
  ASSERT_EQ(connections.size(), 2u);
  for (const auto& connection : connections) {
    EXPECT_FALSE(connection.handshakeDone);
    EXPECT_EQ(connection.received, "");
  }
  // A malformed pin is rejected when the session is built, before there is any request that could
  // go out unpinned.
  EXPECT_THROW(CurlURLSession(URLSessionConfiguration{std::string("abc"), nullptr}), std::invalid_argument);
}

TEST(HostTransport, AnswersFailuresAndTheLoopbackRule) {
  TestServer notFound(nullptr, kNotFound);
  URLSessionTransport transport(URLSession::shared());
  const FfiHttpResponse response =
      transport.execute(get("http://127.0.0.1:" + std::to_string(notFound.port()) + "/missing"));
  // A 404 is an answer like any other: status and body are returned and nothing is thrown.
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, (Bytes{'g', 'o', 'n', 'e'}));
  TestServer noBody(nullptr, kNoBody);
  EXPECT_TRUE(transport.execute(get("http://localhost:" + std::to_string(noBody.port()) + "/")).body.empty());

  EXPECT_EQ(failureOf(transport, get("")), "invalid URL: ");
  EXPECT_EQ(failureOf(transport, get("not a url")), "invalid URL: not a url");
  // Names under .invalid never resolve, so a message about loopback shows that the rule for plain
  // HTTP was applied and not that a lookup failed.
  EXPECT_NE(failureOf(transport, get("http://example.invalid/v2")).find("loopback"), std::string::npos);
  EXPECT_NE(failureOf(transport, get("file:///etc/passwd")).find("unsupported URL"), std::string::npos);
  FfiHttpRequest injected = get("http://127.0.0.1:" + std::to_string(notFound.port()) + "/");
  // The line break inside the value would start a second header on the wire, so the whole request
  // has to be refused.
  injected.headers = {{"X-A", "1\r\nX-Injected: 1"}};
  EXPECT_NE(failureOf(transport, injected).find("invalid header field"), std::string::npos);
}

// An answer of `size` bytes, streamed without a length as an endless one would be, or announced.
std::string answerOf(std::uint64_t size, bool announced) {
  // Without a Content-Length the body ends where the server closes the connection, so the client
  // learns the size only by reading.
  std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  if (announced) head += "Content-Length: " + std::to_string(size) + "\r\n";
  return head + "\r\n" + std::string(static_cast<std::size_t>(size), 'x');
}

// The transport bounds an answer by the kind of request alone: one that announces more than its
// cap is refused before its body, one that streams past it is cut off there; one within arrives.
TEST(HostTransport, AnAnswerPastTheRequestsCapIsCutOff) {
  const std::uint64_t cap = mivo_base::answer_budget::kOneRecord;  // a mutation's answer
  URLSessionTransport transport(URLSession::shared());
  for (const bool announced : {true, false}) {
    // One server answers one byte past the cap, the other exactly at it, so the test fixes the cap
    // as the largest size that is still accepted.
    TestServer past(nullptr, answerOf(cap + 1, announced));
    TestServer within(nullptr, answerOf(cap, announced));
    FfiHttpRequest request{
        "POST", "http://127.0.0.1:" + std::to_string(past.port()) + "/v2/bookmarks", {}, Bytes{'{', '}'}};
    // The message is the same whether the size was announced or found out while streaming, so
    // callers need not tell the two apart.
    EXPECT_EQ(failureOf(transport, request), "response body too large") << announced;
    request.url = "http://127.0.0.1:" + std::to_string(within.port()) + "/v2/bookmarks";
    EXPECT_EQ(transport.execute(request).body.size(), cap) << announced;
  }
}

// Every kind of request the core sends has its own cap, which the host's transport applies from
// the request's method and URL: an answer of exactly that size reaches the core (which finds no
// JSON in it, or takes a mutation as applied), one byte more is cut off and reaches the caller as
// the transport failure it is (a mutation is kept in the outbox).
TEST(HostMakeClient, EveryKindOfRequestIsCutAtItsOwnCap) {
  using mivo_base::answer_budget::Item;
  using mivo_base::answer_budget::page;
  // The kind names the row in failure messages and also marks the mutation, whose expected results
  // differ. The call returns a word for what came of it.
  struct Case {
    const char* kind;
    std::uint64_t cap;
    std::function<std::string(MivoClient&)> call;
  };
  // The comma operator drops the page and returns "read". That word is never expected: an answer
  // made of x characters cannot be parsed, so getting "read" would be a failure. Rows without a
  // limit use the cap of a 200-item page.
  const std::vector<Case> cases = {
      {"list page of 300", page(300, Item::save),
       [](MivoClient& c) { return c.listBookmarks(std::nullopt, 300u, {}), std::string("read"); }},
      {"list page of the server's size", page(200, Item::save),
       [](MivoClient& c) { return c.listBookmarks(std::nullopt, std::nullopt, {}), std::string("read"); }},
      {"feed page of 150", page(150, Item::save),
       [](MivoClient& c) { return c.loadFeed(std::string("next"), 150u, true), std::string("read"); }},
      {"home page", page(200, Item::save),
       [](MivoClient& c) { return c.loadHomeFeed(std::nullopt, std::nullopt, {}), std::string("read"); }},
      {"change feed page", page(200, Item::changeEntry),
       [](MivoClient& c) { return c.syncPull(), std::string("read"); }},
      {"mutation", mivo_base::answer_budget::kOneRecord,
       [](MivoClient& c) {
         return c.performOrEnqueue("u", "PATCH", "bookmarks/b1", "{}", std::nullopt) ==
                        FfiMutationOutcome::applied
                    ? std::string("applied")
                    : std::string("enqueued");
       }},
  };
  // Runs one row against a fresh client and database, so no cached page or queued mutation carries
  // over to the next row. The directory is declared before the client and therefore removed after
  // it.
  const auto outcome = [](const Case& row, int port) {
    mivo_testing::TempDir dir("mivo-cap");
    auto client = makeClient("http://127.0.0.1:" + std::to_string(port) + "/v2", "macos", "1.0",
                             dir.file("cache.db").string(), nullptr, std::nullopt, nullptr,
                             std::string("pairing"), std::nullopt, [] { return std::string("unused"); });
    // The owner set here is the one the mutation row passes to performOrEnqueue.
    client->setActiveOwner("u");
    try {
      return row.call(*client);
    } catch (const MivoError& error) {
      // Transport failures keep their message so that the cap can be told from other causes such
      // as a refused connection.
      if (error.errorCase() == MivoError::Case::Transport) return "Transport: " + error.message();
      return std::string(error.errorCase() == MivoError::Case::Decode ? "Decode" : error.errorDescription());
    }
  };
  for (const Case& row : cases) {
    const bool mutation = std::string_view(row.kind) == "mutation";
    TestServer within(nullptr, answerOf(row.cap, false));
    // Decode is the good result for a read: the whole answer passed the transport and failed only
    // as JSON.
    EXPECT_EQ(outcome(row, within.port()), mutation ? "applied" : "Decode") << row.kind;
    TestServer past(nullptr, answerOf(row.cap + 1, false));
    // The extra byte turns the mutation's result from applied into enqueued, while a read reports
    // the cap's message.
    EXPECT_EQ(outcome(row, past.port()), mutation ? "enqueued" : "Transport: response body too large")
        << row.kind;
  }
}

TEST(HostTransport, TheDeadlineEndsASilentExchange) {
  TestServer silent(nullptr, "");
  CurlURLSession session;
  URLRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/slow";
  // 300 milliseconds is far below the five seconds without a byte that would also end the
  // exchange, so the deadline has to be what fires.
  request.timeout = std::chrono::milliseconds(300);
  try {
    session.dataTask(request);
    ADD_FAILURE() << "no failure";
  } catch (const URLSessionError& error) {
    EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
  }
}

TEST(HostTransport, AFrozenLoopbackServerFailsLongBeforeTheDeadline) {
  // Connections complete in the kernel's backlog, but nothing ever reads or answers them.
  const mivo_testing::LoopbackListener frozen = mivo_testing::listen_on_loopback(4);
  ASSERT_GE(frozen.fd, 0);
  CurlURLSession session;
  URLRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(frozen.port) + "/v2/canvases";
  request.timeout = std::chrono::seconds(60);  // the transport's own deadline
  try {
    session.dataTask(request);
    ADD_FAILURE() << "no failure";
  } catch (const URLSessionError& error) {
    // The text differs from the deadline's "timed out", which shows which of the two limits ended
    // the exchange.
    EXPECT_NE(std::string(error.what()).find("too slow"), std::string::npos) << error.what();
  }
  ::close(frozen.fd);
}

TEST(HostTransport, TheCutoffEndsWaitingExchangesAndRefusesLaterOnes) {
  // The test and the session share the cutoff, so cutting it here reaches an exchange running on
  // another thread.
  const auto cutoff = std::make_shared<ExchangeCutoff>();
  CurlURLSession session(URLSessionConfiguration{std::nullopt, cutoff});
  // Before the cut the session answers as any other, and keeps its connection.
  TestServer answering(nullptr, kNotFound);
  URLRequest answered;
  answered.url = "http://127.0.0.1:" + std::to_string(answering.port()) + "/missing";
  EXPECT_EQ(session.dataTask(answered).status, 404);

  const mivo_testing::LoopbackListener frozen = mivo_testing::listen_on_loopback(4);
  ASSERT_GE(frozen.fd, 0);
  URLRequest waiting;
  waiting.url = "http://127.0.0.1:" + std::to_string(frozen.port) + "/v2/notes/a";
  waiting.method = "PATCH";
  waiting.timeout = std::chrono::seconds(60);
  // Needs no lock: the exchange thread writes it before it ends, and the test reads it only after
  // the join.
  std::string failure;
  // Atomic because it is read while the exchange thread may still be running.
  std::atomic<bool> ended = false;
  std::thread exchange([&] {
    try {
      session.dataTask(waiting);
    } catch (const URLSessionError& error) {
      failure = error.what();
    }
    ended = true;
  });
  // Gives the exchange time to connect and start waiting, so the cut meets a request in flight and
  // not one that has yet to begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ended);  // the frozen server holds it
  const auto cutAt = std::chrono::steady_clock::now();
  cutoff->cut();
  exchange.join();
  // Long before the five seconds without a byte that would end it otherwise.
  EXPECT_LT(std::chrono::steady_clock::now() - cutAt, std::chrono::seconds(3));
  EXPECT_NE(failure.find("quitting"), std::string::npos) << failure;
  // After the cut neither the server that answered before nor the frozen one may be used; both
  // must fail with the quitting message.
  for (const std::string& url : {answered.url, waiting.url}) {
    URLRequest later;
    later.url = url;
    try {
      session.dataTask(later);
      ADD_FAILURE() << "no failure for " << url;
    } catch (const URLSessionError& error) {
      EXPECT_NE(std::string(error.what()).find("quitting"), std::string::npos) << error.what();
    }
  }
  ::close(frozen.fd);
}

TEST(HostTokenProvider, ExpiryRule) {
  // Tokens without a usable expiry get now + 300, so 1300 in the table marks the fallback.
  const std::uint64_t now = 1000;
  auto jwt = [](const std::string& middle) { return "h." + middle + ".s"; };
  // {"exp":1700000000.9} in URL-safe base64 without padding, and in standard base64 with padding.
  const std::string expUrlSafe = "eyJleHAiOjE3MDAwMDAwMDAuOX0";
  // A usable expiry needs exactly three parts, a payload that decodes to a JSON object, and a
  // positive number in range. The fraction is dropped, so 1700000000.9 gives 1700000000; texts,
  // zero, negative and huge numbers fall back.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"only.two", 1300},
      {jwt(expUrlSafe), 1700000000},
      {jwt(expUrlSafe + "="), 1700000000},
      {jwt("WzFd"), 1300},                // [1]
      {jwt("eyJhIjoxfQ"), 1300},          // {"a":1}
      {jwt("eyJleHAiOiIxIn0"), 1300},     // {"exp":"1"}
      {jwt("eyJleHAiOjB9"), 1300},        // {"exp":0}
      {jwt("eyJleHAiOi01fQ"), 1300},      // {"exp":-5}
      {jwt("eyJleHAiOjFlMzAwfQ"), 1300},  // {"exp":1e300}
      {jwt("!!!"), 1300},
      {"a..b.c", 1300},
  };
  for (const auto& [token, expected] : cases) {
    EXPECT_EQ(ClosureTokenProvider::expiryOf(token, now), expected) << token;
  }
}

TEST(HostTokenProvider, FetchResultsFailuresAndTimeOut) {
  ClosureTokenProvider good([] { return std::string("h.eyJleHAiOjQyfQ.s"); });
  // The expiry 42 is long past, yet it is passed on as the token states it and not replaced by the
  // fallback.
  EXPECT_EQ(good.freshToken(), (FfiAuthToken{"h.eyJleHAiOjQyfQ.s", 42}));
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void. The exception's text must arrive as the HostError's message.
  ClosureTokenProvider failing([]() -> std::string { throw std::runtime_error("not signed in"); });
  try {
    failing.freshToken();
    ADD_FAILURE() << "no failure";
  } catch (const HostError& error) {
    EXPECT_EQ(error, HostError::Failed("not signed in"));
  }
  // A fetch that does not return in time; it is released afterwards so its thread can end.
  auto gate = std::make_shared<std::pair<mivo_base::Mutex, mivo_base::CondVar>>();
  // The flags and the gate are shared and captured by value, because the fetch goes on after
  // freshToken has given up on it.
  auto released = std::make_shared<bool>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ClosureTokenProvider slow(
      [gate, released, finished] {
        mivo_base::MutexLock lock(gate->first);
        gate->second.wait(gate->first, [&]() REQUIRES(gate->first) { return *released; });
        finished->store(true);
        return std::string("late");
      },
      std::chrono::milliseconds(100));
  try {
    slow.freshToken();
    ADD_FAILURE() << "no failure";
  } catch (const HostError& error) {
    EXPECT_EQ(error, HostError::Failed("token fetch timed out"));
  }
  {
    // The flag is set under the mutex that the fetch waits with, so the change cannot slip in
    // between its check and its sleep.
    mivo_base::MutexLock lock(gate->first);
    *released = true;
  }
  // Once woken, the fetch sets finished as its last step before returning, and the loop below
  // waits for that so the test does not end while it is still blocked.
  gate->second.notify_all();
  while (!finished->load()) std::this_thread::yield();
}

// A fetch that never answers is started once, however often the token is asked for;
// once it answers, the next call starts a fresh fetch.
TEST(HostTokenProvider, AHangingFetchHoldsOneThreadNotOnePerCall) {
  // One mutex guards all three values, and one condition variable serves both directions: the test
  // announces the release, the fetch announces that it has finished.
  struct Gate {
    mivo_base::Mutex mutex;
    mivo_base::CondVar changed;
    bool released GUARDED_BY(mutex) = false;
    int started GUARDED_BY(mutex) = 0;
    int finished GUARDED_BY(mutex) = 0;
  };
  auto gate = std::make_shared<Gate>();
  ClosureTokenProvider hanging(
      [gate] {
        mivo_base::MutexLock lock(gate->mutex);
        ++gate->started;
        gate->changed.wait(gate->mutex, [&]() REQUIRES(gate->mutex) { return gate->released; });
        ++gate->finished;
        gate->changed.notify_all();
        return std::string("late");
      },
      std::chrono::milliseconds(20));
  // Each call gives up after 20 milliseconds while the first fetch still hangs. The later calls
  // must wait on that fetch, so the count of started ones stays 1.
  for (int call = 0; call < 5; ++call) {
    EXPECT_THROW(hanging.freshToken(), HostError) << call;
  }
  {
    mivo_base::MutexLock lock(gate->mutex);
    EXPECT_EQ(gate->started, 1);
    gate->released = true;
    gate->changed.notify_all();
    // The wait releases the mutex, which the fetch needs in order to see the release and count
    // itself as finished.
    gate->changed.wait(gate->mutex, [&]() REQUIRES(gate->mutex) { return gate->finished == 1; });
  }
  // The answered fetch is over; a later call fetches afresh (and gets its answer).
  FfiAuthToken token;
  // The retries bridge the short time between the fetch's last step and its slot being free. The
  // gate stays released, so a new fetch returns at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      token = hanging.freshToken();
      break;
    } catch (const HostError&) {
      // the finished fetch's thread had not yet cleared its slot; that call timed out
    }
  }
  EXPECT_EQ(token.token, "late");
  mivo_base::MutexLock lock(gate->mutex);
  EXPECT_GE(gate->started, 1);
}

// Collects entries in memory in place of the system log. Debug is off unless a test turns it on;
// the other types are always enabled.
struct FakeSystemLog : SystemLog {
  bool debugEnabled = false;
  std::vector<std::pair<Type, std::string>> entries;
  bool isEnabled(Type type) const override { return type != Type::debug || debugEnabled; }
  void write(Type type, std::string_view message) override {
    // The view is copied into a string, because the text behind it need not outlive the call.
    entries.emplace_back(type, std::string(message));
  }
};

TEST(HostLogSink, LevelsMapOntoTheSystemLogTypes) {
  auto system = std::make_shared<FakeSystemLog>();
  OSLogSink sink(system);
  // This entry must not show up below, since the fake reports debug as disabled.
  sink.log(LogLevel::debug, "hidden");
  sink.log(LogLevel::info, "i");
  sink.log(LogLevel::warn, "w");
  sink.log(LogLevel::error, "e");
  using T = SystemLog::Type;
  // Warnings and errors both land on the error type, so the two can no longer be told apart by
  // type, only by text.
  EXPECT_EQ(system->entries,
            (std::vector<std::pair<T, std::string>>{{T::info, "i"}, {T::error, "w"}, {T::error, "e"}}));
  OSLogSink real;
  real.log(LogLevel::info, "mivo-core test line");  // reaches the system log, or nothing when there is none
}

TEST(HostMakeClient, WithoutATransportTheSharedSessionCarriesTheRequests) {
  // The JSON is 23 bytes, and three trailing spaces make it the announced 26; white space after
  // the value must not upset the parser.
  TestServer server(nullptr,
                    "HTTP/1.1 200 OK\r\nContent-Length: 26\r\nConnection: close\r\n\r\n"
                    "{\"data\":[],\"paging\":{}}   ");
  // The sign-in closure throws, so the request can succeed only with the pairing token, which the
  // server must see as the bearer.
  auto client = makeClient("http://127.0.0.1:" + std::to_string(server.port()) + "/v2", "macos", "1.0",
                           std::nullopt, nullptr, std::nullopt, nullptr, std::string("pairing"), std::nullopt,
                           []() -> std::string { throw std::runtime_error("no sign-in in self-host mode"); });
  EXPECT_TRUE(client->isSelfHosted());
  EXPECT_TRUE(client->listBookmarks(std::nullopt, 3u, FfiFeedListOptions{}).bookmarks.empty());
  const auto connections = server.connections();
  ASSERT_EQ(connections.size(), 1u);
  // The limit of 3 goes into the query, and the path is appended to the base URL's /v2.
  EXPECT_EQ(connections[0].received.rfind("GET /v2/bookmarks?limit=3 HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(connections[0].received.find("Authorization: Bearer pairing\r\n"), std::string::npos);
}

TEST(HostMakeClient, APinWithoutATransportPinsTheSession) {
  Certificate certificate;
  TestServer server(&certificate,
                    "HTTP/1.1 200 OK\r\nContent-Length: 23\r\nConnection: close\r\n\r\n"
                    "{\"data\":[],\"paging\":{}}");
  // No transport is passed, so the pin has to reach the session the client builds for itself.
  // Without it this self-signed certificate would be refused.
  auto client = makeClient("https://localhost:" + std::to_string(server.port()) + "/v2", "macos", "1.0",
                           std::nullopt, nullptr, std::nullopt, nullptr, std::string("pairing"),
                           certificate.pin, [] { return std::string("unused"); });
  EXPECT_EQ(client->pinnedCertSha256(), std::optional(certificate.pin));
  // An empty list rather than an exception shows that the TLS connection was accepted and the
  // answer was read.
  EXPECT_TRUE(client->listBookmarks(std::nullopt, std::nullopt, FfiFeedListOptions{}).bookmarks.empty());
}

}  // namespace
}  // namespace MivoCore::testing
