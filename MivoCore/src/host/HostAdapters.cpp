/*
 * Adapts host services to the interfaces the core client calls: HTTP through a URL session, tokens
 * through a caller's fetch function and log lines through syslog. makeClient builds the adapters
 * and hands them to MivoClient, which then owns a share of each. The transport and token adapters
 * turn standard exceptions from the host into HostError. A token fetch runs on its own detached
 * thread, and concurrent callers wait on one shared result, so the state behind it is held by
 * shared pointers and guarded by mutexes.
 */
#include "MivoCore/HostAdapters.hpp"

#include "mivo_crypto/base64url.hpp"

#include <curl/curl.h>
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>

#include "mivo_base/mutex.hpp"

namespace MivoCore {
namespace {

// Checks syntax only: the flag admits schemes this libcurl cannot transfer, while text with no
// scheme, such as "example.com/a", still fails. A failed allocation also counts as not a URL.
bool parsesAsUrl(const std::string& text) {
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  const bool ok = curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  curl_url_cleanup(url);
  return ok;
}

// The claims piece of a token in either base64 alphabet, padded or not.
std::optional<std::string> decodeClaims(std::string_view piece) {
  std::string text(piece);
  // Padding can only be valid when the length is a multiple of four, and then at most two signs:
  // "YWI=" becomes "YWI". Any other "=" stays in for the decoder to judge.
  if (text.size() % 4 == 0) {
    for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) text.pop_back();
  }
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  auto bytes = mivo_crypto::base64url::decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::uint64_t nowEpochSecs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

class SyslogSystemLog : public SystemLog {
 public:
  bool isEnabled(Type type) const override {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): 0 reads the mask without changing it
    const int mask = setlogmask(0);
    return (mask & LOG_MASK(priority(type))) != 0;
  }
  void write(Type type, std::string_view message) override {
    // The view need not end in a null byte, so the precision carries its length. The fixed format
    // keeps percent signs in a message from being read as conversions.
    syslog(LOG_USER | priority(type), "%.*s", static_cast<int>(message.size()), message.data());
  }

 private:
  static int priority(Type type) {
    switch (type) {
      case Type::debug:
        return LOG_DEBUG;
      case Type::info:
        return LOG_INFO;
      case Type::error:
        return LOG_ERR;
    }
    return LOG_ERR;
  }
};

}  // namespace

FfiHttpResponse URLSessionTransport::execute(const FfiHttpRequest& request) {
  if (request.url.empty() || !parsesAsUrl(request.url))
    throw HostError::Failed("invalid URL: " + request.url);
  URLRequest urlRequest;
  urlRequest.url = request.url;
  urlRequest.method = request.method;
  urlRequest.timeout = std::chrono::seconds(60);
  // Names match without regard to case and the last value wins, in the first one's place and
  // spelling: "Accept: a" then "accept: b" sends "Accept: b".
  for (const HttpHeader& header : request.headers) {
    auto same = std::find_if(urlRequest.headers.begin(), urlRequest.headers.end(), [&](const HttpHeader& h) {
      // The sizes must be compared first, because std::equal reads as many characters from the
      // second name as the first one has.
      return h.name.size() == header.name.size() &&
             std::equal(h.name.begin(), h.name.end(), header.name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
             });
    });
    if (same != urlRequest.headers.end()) {
      same->value = header.value;
    } else {
      urlRequest.headers.push_back(header);
    }
  }
  urlRequest.body = request.body;
  urlRequest.maxResponseBytes = mivo_base::answer_budget::forCoreRequest(request.method, request.url);
  try {
    return session_->dataTask(urlRequest);
  } catch (const std::exception& error) {
    throw HostError::Failed(error.what());
  }
}

// Held by shared pointer in both the provider and the fetch thread, so a late thread still finds
// valid state.
struct ClosureTokenProvider::Running {
  // One fetch's outcome, shared by every call waiting for it and by its thread.
  struct Slot {
    mivo_base::Mutex mutex;
    mivo_base::CondVar done;
    std::optional<std::variant<std::string, HostError>> result GUARDED_BY(mutex);
  };
  mivo_base::Mutex mutex;
  std::shared_ptr<Slot> current GUARDED_BY(mutex);  // null when no fetch runs
};

ClosureTokenProvider::ClosureTokenProvider(TokenFetch fetch, std::chrono::milliseconds wait)
    : fetch_(std::move(fetch)), wait_(wait), running_(std::make_shared<Running>()) {}

// Joins the fetch in progress or starts one. The wait runs separately for each caller, and a
// time-out leaves the fetch running, so a later call joins it instead of starting a second.
FfiAuthToken ClosureTokenProvider::freshToken() {
  std::shared_ptr<Running::Slot> slot;
  {
    mivo_base::MutexLock lock(running_->mutex);
    if (!running_->current) {
      running_->current = std::make_shared<Running::Slot>();
      // The thread may outlive this call, and this provider, after a time-out.
      std::thread([running = running_, slot = running_->current, fetch = fetch_] {
        // This preset failure is what waiters receive when the fetch throws something that is not
        // a std::exception.
        std::variant<std::string, HostError> result = HostError::Failed("token fetch failed");
        try {
          result = fetch();
        } catch (const std::exception& error) {
          result = HostError::Failed(error.what());
        } catch (...) {
        }
        {
          mivo_base::MutexLock slotLock(slot->mutex);
          slot->result = std::move(result);
        }
        slot->done.notify_all();
        mivo_base::MutexLock runningLock(running->mutex);
        // Clearing the slot makes the next call fetch again; a finished token is not kept. A call
        // that arrives just before this still gets the stored result.
        if (running->current == slot) running->current.reset();
      }).detach();
    }
    // Copied while the lock is held: even a fetch that has already finished cannot clear the slot
    // before this line.
    slot = running_->current;
  }

  mivo_base::MutexLock lock(slot->mutex);
  if (!slot->done.wait_for(slot->mutex, wait_,
                           [&]() REQUIRES(slot->mutex) { return slot->result.has_value(); })) {
    throw HostError::Failed("token fetch timed out");
  }
  // NOLINTBEGIN(bugprone-unchecked-optional-access): the wait above ends only once it is set
  if (const auto* failure = std::get_if<HostError>(&*slot->result)) throw *failure;
  // A copy, since other waiters may still read the same slot.
  std::string token = std::get<std::string>(*slot->result);
  // NOLINTEND(bugprone-unchecked-optional-access)
  const std::uint64_t expiry = expiryOf(token, nowEpochSecs());
  return FfiAuthToken{std::move(token), expiry};
}

// Takes the expiry from the "exp" claim, or five minutes from now when the token cannot be read:
// at 1000 the fallback is 1300. An "exp" already past is returned as it is.
std::uint64_t ClosureTokenProvider::expiryOf(std::string_view token, std::uint64_t nowEpochSecs) {
  const std::uint64_t fallback = nowEpochSecs + 300;
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= token.size();) {
    const std::size_t dot = token.find('.', start);
    const std::size_t end = dot == token.npos ? token.size() : dot;
    // Empty pieces are dropped, so "a..b.c" counts as three pieces and "a.b." as two.
    if (end > start) pieces.push_back(token.substr(start, end - start));
    if (dot == token.npos) break;
    start = dot + 1;
  }
  if (pieces.size() != 3) return fallback;
  auto decoded = decodeClaims(pieces[1]);
  if (!decoded) return fallback;
  const auto claims = nlohmann::json::parse(*decoded, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return fallback;
  const auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) return fallback;
  const double seconds = exp->get<double>();
  // Past what 64 bits of seconds can hold the default stands in.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 18446744073709551616.0) return fallback;
  // Drops the fraction, 1700000000.9 giving 1700000000. The range check must come first, as
  // converting an out-of-range double is undefined.
  return static_cast<std::uint64_t>(seconds);
}

std::shared_ptr<SystemLog> coreSystemLog() { return std::make_shared<SyslogSystemLog>(); }

void OSLogSink::log(LogLevel level, std::string_view message) {
  SystemLog::Type type = SystemLog::Type::error;
  switch (level) {
    case LogLevel::debug:
      type = SystemLog::Type::debug;
      break;
    case LogLevel::info:
      type = SystemLog::Type::info;
      break;
    case LogLevel::warn:
    case LogLevel::error:
      type = SystemLog::Type::error;
      break;
  }
  if (logger_->isEnabled(type)) logger_->write(type, message);
}

std::shared_ptr<MivoClient> makeClient(
    std::string_view baseURL, std::string_view platform, std::string_view appVersion,
    const std::optional<std::string>& storePath, std::shared_ptr<FfiOutboxStore> outboxStore,
    const std::optional<std::string>& outboxFilePath, std::shared_ptr<FfiHttpTransport> transport,
    const std::optional<std::string>& bearerToken, const std::optional<std::string>& pinnedCertSha256,
    TokenFetch tokenFetch) {
  if (!transport) {
    std::shared_ptr<URLSession> session = URLSession::shared();
    // The pin shapes only a session built here. A transport passed in by the caller is used
    // unchanged, though the client still receives the pin.
    if (pinnedCertSha256) {
      try {
        session = std::make_shared<CurlURLSession>(URLSessionConfiguration{pinnedCertSha256, nullptr});
      } catch (const std::invalid_argument&) {
        // The core rejects such a pin too and runs without one.
      }
    }
    transport = std::make_shared<URLSessionTransport>(std::move(session));
  }
  auto tokens = std::make_shared<ClosureTokenProvider>(std::move(tokenFetch));
  auto log = std::make_shared<OSLogSink>();
  // The outbox path comes before the store path here, the reverse of this function's own order.
  // Both have the same type, so the compiler would not notice a swap.
  return std::make_shared<MivoClient>(baseURL, platform, appVersion, std::move(transport), std::move(tokens),
                                      std::move(log), std::move(outboxStore), outboxFilePath, storePath,
                                      bearerToken, pinnedCertSha256);
}

}  // namespace MivoCore
