// Fuzz target for the request path: each input is one authenticated request (first line "METHOD
// /path?query", the rest its body) dispatched by the real router over a real store. One store per
// process, in memory-backed storage where there is one, put back to its empty state after every
// input, with the per-request services (throttles, counters) made anew: inputs do not see each
// other and the process does not grow. The AI and lookup endpoints point at a closed loopback port,
// so their routes parse their bodies and fail fast; routes that reach other hosts or run helper
// programs, and the long poll, are left out. An exception escaping the router, or a request that
// is never answered, ends the run (libFuzzer reports the uncaught exception). One thread feeds the
// inputs.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "mivo_server/metrics.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/library.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mivo_server;

constexpr std::string_view kToken = "fuzz-token-0123456789abcdefghijklmnopqrstuvwxyz";
// Nothing listens there: a call is refused at once.
constexpr std::string_view kClosedEndpoint = "http://127.0.0.1:9/v1";

// Paths whose handlers call out to the network or a helper program, or wait for a change.
constexpr std::string_view kLeftOut[] = {"/v2/smart-import", "/v2/bookmarks/smart-import", "/v2/backup",
                                         "/v2/sync/watch"};

fs::path scratch_root() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

void check_sqlite(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE)
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A copy of a database kept in memory, written back over the live file on demand.
class Pristine {
 public:
  explicit Pristine(const fs::path& live) {
    check_sqlite(sqlite3_open_v2(live.c_str(), &live_, SQLITE_OPEN_READWRITE, nullptr), live_, "open");
    sqlite3_busy_timeout(live_, 10000);
    check_sqlite(sqlite3_open(":memory:", &copy_), copy_, "open copy");
    copy(live_, copy_);
  }
  ~Pristine() {
    sqlite3_close(live_);
    sqlite3_close(copy_);
  }
  Pristine(const Pristine&) = delete;
  Pristine& operator=(const Pristine&) = delete;

  void restore() const { copy(copy_, live_); }

 private:
  static void copy(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) check_sqlite(SQLITE_ERROR, to, "backup");
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    check_sqlite(rc, to, "backup step");
  }

  sqlite3* live_ = nullptr;
  sqlite3* copy_ = nullptr;
};

class Harness {
 public:
  Harness() {
    std::string pattern = (scratch_root() / "mivo-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    auto config =
        std::make_shared<config::ServerConfig>(config::ServerConfig(dir_, std::string(kToken))
                                                   .with_ai_endpoint(std::string(kClosedEndpoint))
                                                   .with_external_endpoint(std::string(kClosedEndpoint)));
    mivo_server_store::store::OpenOptions options;
    options.sync_each_commit = false;  // scratch data: nothing to keep across a power loss
    options.read_connections = 2;
    library_ = mivo_server_store::store::ServerStore::open(dir_ / "store", std::nullopt, options);
    base_ = routes::AppState::with_sqlite(library_, std::move(config));
    pristine_ = std::make_unique<Pristine>(library_->database_path());
  }
  ~Harness() {
    // A finished task's closure may still hold the state on a pool thread; the pools must be destroyed
    // here, not on one of their own threads.
    for (auto* pool : {&base_.blocking, &base_.searching, &base_.outside}) {
      while (pool->use_count() > 1) std::this_thread::yield();
      pool->reset();
    }
    pristine_.reset();
    base_ = routes::AppState();
    library_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  void run(std::string_view input) {
    const auto eol = input.find('\n');
    const std::string_view line = input.substr(0, eol);
    const std::string_view body = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return;
    http::Request r;
    r.method = std::string(line.substr(0, space));
    std::string target = "/v2" + std::string(line.substr(space + 1));
    for (const auto prefix : kLeftOut) {
      if (target.compare(0, prefix.size(), prefix) == 0) return;
    }
    http::split_target(target, r.path, r.query);
    r.headers = {{"authorization", "Bearer " + std::string(kToken)}, {"content-type", "application/json"}};
    r.body = std::string(body);
    r.peer = IpAddr::v4(127, 0, 0, 1);

    // When every copy of the callback is gone unanswered, the promise breaks and get() throws.
    auto done = std::make_shared<std::promise<http::Response>>();
    auto answer = done->get_future();
    const auto router = routes::router(fresh_state());
    router->handle(std::move(r), [done](http::Response response) { done->set_value(std::move(response)); });
    done.reset();
    answer.get();
    reset();
  }

 private:
  // The shared state with the services a request changes made anew.
  routes::AppState fresh_state() const {
    auto state = base_;
    state.auth_throttle = auth::AuthThrottle::for_auth();
    state.pairing_throttle = auth::AuthThrottle::for_pairing();
    state.daily_connection = std::make_shared<routes::DailyConnection>();
    state.changes = std::make_shared<metrics::ChangeGeneration>();
    state.metrics = std::make_shared<metrics::ServerMetrics>(state.clock->now_iso8601());
    return state;
  }

  // Every pool task of the input has ended once its answer is in; what it wrote is undone.
  void reset() const {
    pristine_->restore();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_ / "store" / "media", ec)) fs::remove_all(entry, ec);
  }

  fs::path dir_;
  std::shared_ptr<mivo_server_store::store::ServerStore> library_;
  routes::AppState base_;
  std::unique_ptr<Pristine> pristine_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  harness.run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
