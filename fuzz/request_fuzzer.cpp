// Fuzz target for the request path: each input is one authenticated request (first line "METHOD
// /path?query", the rest its body) dispatched by the real router over a real store in a temporary
// directory. Routes that reach other hosts or processes are left out. One thread feeds the inputs.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "mivo_server/routes.hpp"
#include "mivo_server_store/library.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mivo_server;

constexpr std::string_view kToken = "fuzz-token-0123456789abcdefghijklmnopqrstuvwxyz";

// Paths whose handlers call out to the network, an AI endpoint or a helper program.
constexpr std::string_view kOutbound[] = {"/v2/smart-import", "/v2/bookmarks/smart-import",
                                          "/v2/external",     "/v2/plans/generate",
                                          "/v2/chat",         "/v2/memories",
                                          "/v2/backup"};

class Harness {
 public:
  Harness() {
    std::string pattern = (fs::temp_directory_path() / "mivo-fuzz-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    auto config = std::make_shared<config::ServerConfig>(dir_, std::string(kToken));
    auto library = mivo_server_store::store::ServerStore::open(dir_ / "store", std::nullopt);
    auto state = routes::AppState::with_sqlite(std::move(library), std::move(config));
    blocking_ = state.blocking;
    searching_ = state.searching;
    router_ = routes::router(std::move(state));
  }
  ~Harness() {
    router_.reset();
    // A finished task's closure may still hold the state on a pool thread; the pools must be destroyed
    // here, not on one of their own threads.
    for (auto* pool : {&blocking_, &searching_}) {
      while (pool->use_count() > 1) std::this_thread::yield();
      pool->reset();
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  void run(std::string_view input) const {
    const auto eol = input.find('\n');
    const std::string_view line = input.substr(0, eol);
    const std::string_view body = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return;
    http::Request r;
    r.method = std::string(line.substr(0, space));
    std::string target = "/v2" + std::string(line.substr(space + 1));
    for (const auto prefix : kOutbound) {
      if (target.compare(0, prefix.size(), prefix) == 0) return;
    }
    http::split_target(target, r.path, r.query);
    r.headers = {{"authorization", "Bearer " + std::string(kToken)}, {"content-type", "application/json"}};
    r.body = std::string(body);
    r.peer = IpAddr::v4(127, 0, 0, 1);
    std::promise<http::Response> done;
    router_->handle(std::move(r), [&](http::Response response) { done.set_value(std::move(response)); });
    done.get_future().get();
  }

 private:
  fs::path dir_;
  std::shared_ptr<BlockingPool> blocking_;
  std::shared_ptr<BlockingPool> searching_;
  std::shared_ptr<const routes::Router> router_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Harness harness;
  harness.run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
