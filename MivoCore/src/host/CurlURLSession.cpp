/*
 * Carries out one blocking HTTP exchange per call on top of libcurl. dataTask checks the URL,
 * method and headers, borrows a curl handle from the idle pool, sets its options, performs the
 * transfer and returns the handle so that its open connections can be reused. Callbacks collect
 * headers and body into an Exchange on the caller's stack. An optional certificate pin replaces
 * the usual chain verification, and an optional ExchangeCutoff tracks open sockets so that another
 * thread can break running transfers off.
 */
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "MivoCore/HostAdapters.hpp"
#include "mivo_base/hex.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_curl/header_list.hpp"

namespace MivoCore {
namespace {

using Pin = std::array<std::uint8_t, 32>;

// Global setup has to come before other curl work; call_once makes simultaneous first requests
// wait for it.
void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Surrounding white space is dropped before the length is checked. The text must then have 2 * 32
// = 64 characters, which is what makes the decoded bytes fit the array exactly.
std::optional<Pin> parsePin(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() != 2 * Pin{}.size()) return std::nullopt;
  const auto bytes = mivo_base::hex::decode(text);
  if (!bytes) return std::nullopt;
  Pin pin{};
  std::copy(bytes->begin(), bytes->end(), pin.begin());
  return pin;
}

// Replaces the whole chain verification of a pinned connection: the peer is accepted only
// when its leaf certificate is exactly the pinned one.
int verifyPinnedLeaf(X509_STORE_CTX* context, void* arg) {
  // This is the pointer that installPinCheck registered; it leads to the pin_ of the session.
  const auto* pin = static_cast<const Pin*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A missing leaf, a failed digest and a differing digest all end in rejection. The length is
  // tested before the comparison, so the comparison reads exactly 32 computed bytes.
  if (leaf == nullptr || X509_digest(leaf, EVP_sha256(), digest, &length) != 1 || length != pin->size() ||
      CRYPTO_memcmp(digest, pin->data(), pin->size()) != 0) {
    X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
  X509_STORE_CTX_set_error(context, X509_V_OK);
  return 1;
}

// curl calls this while setting up a TLS context. Peer verification must stay on, because a client
// that does not verify would carry on after verifyPinnedLeaf returned 0.
CURLcode installPinCheck(CURL*, void* sslContext, void* pin) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, &verifyPinnedLeaf, pin);
  return CURLE_OK;
}

// Seconds without a byte after which an exchange with a loopback server ends.
constexpr long kLoopbackStallSeconds = 5;

bool isLoopbackHost(std::string_view host) {
  // curl's URL parser reports an IPv6 host with its brackets, hence "[::1]" here.
  if (host == "localhost" || host == "[::1]") return true;
  // A dotted IPv4 literal in 127.0.0.0/8.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  int digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0;
}

bool hasLineBreakOrNul(std::string_view text) {
  // The explicit length of 3 is needed: built from the bare literal, the view would stop before
  // the NUL and never search for it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is defined only for unsigned char values and EOF, so a possibly negative char
           // is converted first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

void appendHeaderLine(mivo_curl::HeaderList& list, const char* line) {
  // The exception leaves ownership of the lines added so far with the HeaderList.
  if (!mivo_curl::append_header(list, line)) throw URLSessionError("out of memory");
}

// The body may not outgrow what one boundary value can carry, whatever the request's cap.
constexpr std::size_t kMaxBody = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 64;

// What one transfer collects. It lives in dataTask's frame, and curl hands its address back to
// onBody and onHeader.
struct Exchange {
  FfiHttpResponse response;
  std::size_t maxBody = kMaxBody;
  bool bodyTooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (exchange->response.body.size() + n > exchange->maxBody) {
    exchange->bodyTooLarge = true;
    // Returning fewer bytes than were offered makes curl abort with a write error. The flag lets
    // dataTask tell this apart from other failures.
    return 0;
  }
  exchange->response.body.insert(exchange->response.body.end(), data, data + n);
  return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // With "X-Id:  7 \r\n" the line end is already gone here; the code below then splits at the
  // first colon and stores the name "X-Id" with the value "7".
  if (line.rfind("HTTP/", 0) == 0) {
    exchange->response.headers.clear();  // a new response (after 100 Continue): only the last one counts
    return n;
  }
  const auto colon = line.find(':');
  // The blank line that ends the header block has no colon. It is skipped but still reported as
  // consumed, since a smaller result would abort the transfer.
  if (colon == line.npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  exchange->response.headers.push_back(HttpHeader{std::string(line.substr(0, colon)), std::string(value)});
  return n;
}

using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

curl_socket_t openTrackedSocket(void* cutoff, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC keeps the descriptor from being inherited by programs the process starts.
  const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0) return CURL_SOCKET_BAD;
  // Registering can be refused because a cut came first. The socket is then closed at once and
  // curl sees a failed connection, so none is opened after the cut.
  if (!static_cast<ExchangeCutoff*>(cutoff)->opened(socket)) {
    ::close(socket);
    return CURL_SOCKET_BAD;
  }
  return socket;
}

int closeTrackedSocket(void* cutoff, curl_socket_t socket) {
  // The descriptor must leave the set before it is closed. The other way round, its number could
  // be reused elsewhere and cut() would shut down a stranger's socket.
  static_cast<ExchangeCutoff*>(cutoff)->closing(socket);
  return ::close(socket);
}

constexpr const char* kCutMessage = "The request was stopped because the application is quitting.";

}  // namespace

// cut and open share one lock, so a socket is either registered before the cut and shut down by
// it, or refused.
struct ExchangeCutoff::State {
  mivo_base::Mutex mutex;
  bool cut GUARDED_BY(mutex) = false;
  std::set<int> open GUARDED_BY(mutex);
};

ExchangeCutoff::ExchangeCutoff() : state_(std::make_unique<State>()) {}
ExchangeCutoff::~ExchangeCutoff() = default;

// Sockets are shut down rather than closed: a transfer blocked on one wakes with an error, and
// curl still closes the descriptor itself through closeTrackedSocket. The flag stays set for good.
void ExchangeCutoff::cut() {
  const mivo_base::MutexLock lock(state_->mutex);
  state_->cut = true;
  // Closing waits for this lock, so no descriptor here is reused by anything else meanwhile.
  for (const int socket : state_->open) ::shutdown(socket, SHUT_RDWR);
}

bool ExchangeCutoff::isCut() const {
  const mivo_base::MutexLock lock(state_->mutex);
  return state_->cut;
}

bool ExchangeCutoff::opened(int socket) {
  const mivo_base::MutexLock lock(state_->mutex);
  if (state_->cut) return false;
  state_->open.insert(socket);
  return true;
}

void ExchangeCutoff::closing(int socket) {
  const mivo_base::MutexLock lock(state_->mutex);
  state_->open.erase(socket);
}

// The handles of finished exchanges, with the connections curl keeps open in them.
struct CurlURLSession::Handles {
  mivo_base::Mutex mutex;
  std::vector<CurlHandle> handles GUARDED_BY(mutex);

  CurlHandle take() {
    {
      const mivo_base::MutexLock lock(mutex);
      if (!handles.empty()) {
        // The most recently returned handle is taken first.
        CurlHandle handle = std::move(handles.back());
        handles.pop_back();
        // Options back to their defaults; the open connections and TLS sessions stay.
        curl_easy_reset(handle.get());
        return handle;
      }
    }
    // Creating a handle needs no shared state and happens outside the lock. The result can be
    // null, which dataTask checks.
    return CurlHandle(curl_easy_init());
  }
  void give(CurlHandle handle) {
    const mivo_base::MutexLock lock(mutex);
    // Beyond kIdleHandles the handle is not stored; its destruction also closes the connections it
    // holds.
    if (handles.size() < kIdleHandles) handles.push_back(std::move(handle));
  }
};

std::shared_ptr<URLSession> URLSession::shared() {
  static const std::shared_ptr<URLSession> session = std::make_shared<CurlURLSession>();
  return session;
}

// Defined here because Handles is a complete type only in this file, and destroying idle_ needs
// that.
CurlURLSession::~CurlURLSession() = default;

CurlURLSession::CurlURLSession(URLSessionConfiguration configuration)
    : cutoff_(std::move(configuration.cutoff)), idle_(std::make_unique<Handles>()) {
  if (configuration.pinnedCertSha256) {
    pin_ = parsePin(*configuration.pinnedCertSha256);
    // A malformed pin fails construction instead of leaving pin_ empty, which dataTask would treat
    // as no pin at all.
    if (!pin_) throw std::invalid_argument("certificate pin is not 64 hexadecimal characters");
  }
}

FfiHttpResponse CurlURLSession::dataTask(const URLRequest& request) {
  initializeCurlOnce();
  std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    throw URLSessionError("unsupported URL: " + request.url);
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
  const std::string schemeText = scheme ? scheme : "";
  const std::string hostText = host ? host : "";
  // The texts were copied above, so curl's own strings can go before the checks below throw.
  // curl_free accepts null.
  curl_free(scheme);
  curl_free(host);
  if (schemeText != "https" && schemeText != "http") throw URLSessionError("unsupported URL: " + request.url);
  if (schemeText == "http" && !isLoopbackHost(hostText)) {
    throw URLSessionError("plain HTTP is allowed only to a loopback host, not " + hostText);
  }
  // CUSTOMREQUEST puts the method into the request line as it stands, so a line break in it would
  // start a new line.
  if (hasLineBreakOrNul(request.method)) throw URLSessionError("invalid HTTP method");
  // Spares the setup when the cut has already happened. One that comes later is caught by
  // openTrackedSocket or by the shutdown of the sockets.
  if (cutoff_ && cutoff_->isCut()) throw URLSessionError(kCutMessage);

  CurlHandle handle = idle_->take();
  if (!handle) throw URLSessionError("could not start an HTTP exchange");
  CURL* h = handle.get();
  char errorText[CURL_ERROR_SIZE] = {0};
  Exchange exchange;
  // The request may lower the cap but not raise it: a limit of 4294967296 becomes kMaxBody,
  // 2147483583.
  exchange.maxBody = static_cast<std::size_t>(std::min<std::uint64_t>(request.maxResponseBytes, kMaxBody));
  // At least 1, because curl takes a total timeout of 0 as no limit.
  const long timeoutMs = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));

  mivo_curl::HeaderList headers;
  bool hasContentType = false;
  for (const HttpHeader& header : request.headers) {
    // A colon in the name would move the point where the field splits, and a line break would
    // begin another field.
    if (header.name.empty() || hasLineBreakOrNul(header.name) || hasLineBreakOrNul(header.value) ||
        header.name.find(':') != std::string::npos) {
      throw URLSessionError("invalid header field: " + header.name);
    }
    hasContentType = hasContentType || equalsIgnoringCase(header.name, "Content-Type");
    // "Name;" is curl's spelling of a header with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    appendHeaderLine(headers, line.c_str());
  }
  // No header the caller did not ask for: no form content type, no 100-continue wait.
  for (const char* removal : {"Expect:", hasContentType ? nullptr : "Content-Type:"}) {
    if (removal == nullptr) continue;
    appendHeaderLine(headers, removal);
  }

  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back to the caller as the response, so its target does not bypass the URL
  // checks above.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for timeouts, which does not go together with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  if (isLoopbackHost(hostText)) {
    // A server on this machine answers at once or not at all (stopped, frozen): give up on an
    // exchange that moves no byte for a few seconds instead of waiting out the whole deadline.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, kLoopbackStallSeconds * 1000L));
    // Less than 1 byte per second over the stall time ends the transfer with a timeout error.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLoopbackStallSeconds);
  }
  if (cutoff_) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openTrackedSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, cutoff_.get());
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &closeTrackedSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, cutoff_.get());
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Without this curl would wait for the body that the Content-Length of a HEAD reply announces
  // but that never comes.
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (request.body) {
    // The size has to be set before COPYPOSTFIELDS, which otherwise measures the data as a C
    // string and would stop at the first zero byte. An empty body passes "" because a null pointer
    // would not count as body data.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS,
                     request.body->empty() ? "" : reinterpret_cast<const char*>(request.body->data()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // A reply announcing a longer body than the cap ends before its first byte.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maxBody));
  // onBody enforces the cap on the bytes that really arrive, which covers replies that announce no
  // length. It also covers a cap of 0, which curl reads as no limit.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  if (pin_) {
    // The pin names the one certificate to trust; the name in it does not matter.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    // The pin alone decides: reading the system's certificate authorities for every request
    // cost more than the rest of the exchange.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &installPinCheck);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &*pin_);
  } else {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  }

  const CURLcode result = curl_easy_perform(h);
  long status = 0;
  // After a failed transfer the status stays 0 and the error branches below decide.
  if (result == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The handle goes back with its connection (curl closes one it cannot reuse); nothing it
  // points at (the URL, the headers, the exchange) outlives this call: the next taker resets it.
  curl_easy_setopt(h, CURLOPT_CURLU, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  idle_->give(std::move(handle));
  // Tested before the general failure, since the abort from onBody would otherwise be reported as
  // a write error.
  if (exchange.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
    throw URLSessionError(std::string(kResponseTooLarge));
  // A shut-down socket surfaces as some ordinary network error, so the cut is asked for
  // explicitly. An exchange that completed in spite of it still returns its response.
  if (result != CURLE_OK && cutoff_ && cutoff_->isCut()) throw URLSessionError(kCutMessage);
  if (result != CURLE_OK) {
    // errorText was zeroed at the start, so an empty buffer means curl gave no detail and the
    // general text for the code is used.
    std::string description = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT) description = "The request timed out. (" + description + ")";
    throw URLSessionError(description);
  }
  // The range check makes the narrowing to 16 bits below lossless.
  if (status <= 0 || status > 65535) throw URLSessionError("non-HTTP response");
  exchange.response.status = static_cast<std::uint16_t>(status);
  // A member is not moved implicitly on return; without std::move the whole body would be copied.
  return std::move(exchange.response);
}

}  // namespace MivoCore
