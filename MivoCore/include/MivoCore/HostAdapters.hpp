// The host's implementations of the core's callback interfaces and the one-call client
// construction:
//   URLSessionTransport  FfiHttpTransport over a URLSession (libcurl over OpenSSL here),
//   ClosureTokenProvider FfiTokenProvider over a function that yields the token text,
//   OSLogSink            LogSink over the system log,
//   makeClient           a MivoClient built from them;
//   ExchangeCutoff       ends the exchanges of the sessions that share it, for a quit.
// The adapters keep no mutable state beyond the token provider's one fetch under way (behind
// its lock); one instance may serve any number of threads at once.
// execute and freshToken block the calling thread (at most the request deadline, or 30 s).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "MivoCore/MivoClient.hpp"
#include "mivo_base/answer_budget.hpp"

namespace MivoCore {

// One HTTP exchange as the transport hands it to a session.
struct URLRequest {
  std::string url;
  std::string method = "GET";
  std::vector<HttpHeader> headers;  // one per name; set in order, a later value replaces an earlier one
  std::optional<Bytes> body;
  std::chrono::milliseconds timeout{60000};  // the whole exchange, connection included
  // The most bytes the answer's body may hold: a reply announcing more, or growing past it while
  // it streams, is cut off and the exchange fails with kResponseTooLarge.
  std::uint64_t maxResponseBytes = mivo_base::answer_budget::kOneRecord;
};

// What a URLSessionError says when the answer's body passed its request's maxResponseBytes.
inline constexpr std::string_view kResponseTooLarge = "response body too large";

// A failed exchange (no HTTP answer); what() is the description the core receives.
class URLSessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Performs HTTP exchanges. Every HTTP answer, whatever its status, is a response.
class URLSession {
 public:
  virtual ~URLSession() = default;
  // Blocks until the exchange ends; throws URLSessionError.
  virtual FfiHttpResponse dataTask(const URLRequest& request) = 0;
  // The process's session: system trust store, no pin.
  static std::shared_ptr<URLSession> shared();
};

// Ends HTTP exchanges before their deadline, for a quit that cannot wait for a server that does
// not answer: `cut` ends every exchange under way in a session that shares it (its sockets are
// shut down, so a waiting exchange fails at once) and every later one fails before it connects.
// Sockets are registered while they are open. Any thread.
class ExchangeCutoff {
 public:
  ExchangeCutoff();
  ~ExchangeCutoff();
  ExchangeCutoff(const ExchangeCutoff&) = delete;
  ExchangeCutoff& operator=(const ExchangeCutoff&) = delete;

  void cut();
  bool isCut() const;

  // For the session: a socket it opened (false, and nothing kept, once cut) and its close.
  bool opened(int socket);
  void closing(int socket);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct URLSessionConfiguration {
  // SHA-256 of the server certificate's DER in hexadecimal (either case, surrounding blanks
  // ignored). When set, a certificate is accepted only if it is exactly that one, self-signed
  // or not; the check runs inside the TLS handshake, before any request byte is sent.
  std::optional<std::string> pinnedCertSha256;
  // When set, the session's exchanges end with its `cut`.
  std::shared_ptr<ExchangeCutoff> cutoff;
};

// A URLSession over libcurl and OpenSSL. Only http and https; plain http only to loopback
// hosts; no redirects are followed. The session keeps the connections of its last exchanges
// open (up to kIdleHandles exchanges' worth, each on the handle that made it), so a request
// after another to the same server reuses a connection and its TLS session instead of a new
// handshake. Any number of threads may call dataTask at once; each exchange has a handle of its own.
class CurlURLSession : public URLSession {
 public:
  static constexpr std::size_t kIdleHandles = 4;

  // Throws std::invalid_argument for a pin that is not 64 hexadecimal characters.
  explicit CurlURLSession(URLSessionConfiguration configuration = {});
  ~CurlURLSession() override;
  CurlURLSession(const CurlURLSession&) = delete;
  CurlURLSession& operator=(const CurlURLSession&) = delete;
  FfiHttpResponse dataTask(const URLRequest& request) override;

 private:
  struct Handles;
  std::optional<std::array<std::uint8_t, 32>> pin_;
  std::shared_ptr<ExchangeCutoff> cutoff_;  // outlives the handles, whose connections it tracks
  std::unique_ptr<Handles> idle_;
};

class URLSessionTransport : public FfiHttpTransport {
 public:
  explicit URLSessionTransport(std::shared_ptr<URLSession> session) : session_(std::move(session)) {}
  // Throws HostError: "invalid URL: <url>" or the session's description of the failure. The
  // answer is bounded by the cap of the kind of request the core sends (a page of saves or of
  // change entries, or one record: mivo_base::answer_budget::forCoreRequest).
  FfiHttpResponse execute(const FfiHttpRequest& request) override;

 private:
  std::shared_ptr<URLSession> session_;
};

// Produces the current bearer token; may throw (its what() becomes the failure's message).
using TokenFetch = std::function<std::string()>;

class ClosureTokenProvider : public FfiTokenProvider {
 public:
  explicit ClosureTokenProvider(TokenFetch fetch, std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Runs the fetch on its own thread and waits for it at most `wait`; throws HostError
  // ("token fetch timed out", or the fetch's failure). At most one fetch runs at a time:
  // calls made while one is under way wait for that one, so a fetch that never answers
  // holds one thread, not one per call.
  FfiAuthToken freshToken() override;

  // The token's expiry: the "exp" claim of a JSON Web Token (not verified), else now + 300 s.
  static std::uint64_t expiryOf(std::string_view token, std::uint64_t nowEpochSecs);

 private:
  // The fetch under way, if any; shared with its thread.
  struct Running;

  TokenFetch fetch_;
  std::chrono::milliseconds wait_;
  std::shared_ptr<Running> running_;
};

// The system log as the sink sees it.
class SystemLog {
 public:
  enum class Type { debug, info, error };
  virtual ~SystemLog() = default;
  virtual bool isEnabled(Type type) const = 0;
  virtual void write(Type type, std::string_view message) = 0;
};

// The system log of this platform (syslog), for the core's subsystem and the category "mivo-core".
std::shared_ptr<SystemLog> coreSystemLog();

class OSLogSink : public LogSink {
 public:
  explicit OSLogSink(std::shared_ptr<SystemLog> logger = coreSystemLog()) : logger_(std::move(logger)) {}
  // debug -> debug, info -> info, warn and error -> error; the message alone, when enabled.
  void log(LogLevel level, std::string_view message) override;

 private:
  std::shared_ptr<SystemLog> logger_;
};

// Builds a client from the host adapters. Without a transport the requests go through the
// shared session, or through a session holding `pinnedCertSha256` when one is given.
std::shared_ptr<MivoClient> makeClient(
    std::string_view baseURL, std::string_view platform, std::string_view appVersion,
    const std::optional<std::string>& storePath, std::shared_ptr<FfiOutboxStore> outboxStore,
    const std::optional<std::string>& outboxFilePath, std::shared_ptr<FfiHttpTransport> transport,
    const std::optional<std::string>& bearerToken, const std::optional<std::string>& pinnedCertSha256,
    TokenFetch tokenFetch);

}  // namespace MivoCore
