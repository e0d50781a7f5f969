// Sync watch fan-out: 100 clients wait on GET /v2/sync/watch and one write wakes them all.
//   woken   time from sending the write to the last of the 100 watch answers
//   floor   100 watch requests that answer at once (stale generation), from release to the last answer
// Each runs MIVO_BENCH_RUNS times (default 5); the median counts. Prints both and woken/floor.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_testing/server_process.hpp"

using Clock = std::chrono::steady_clock;
using mivo_testing::Server;

namespace {

constexpr int kClients = 100;

// Starts kClients watch requests at once; returns the time the last one answered and how many
// reported a change.
struct Wave {
  Clock::time_point last;
  int changed = 0;
};

Wave wave(const Server& server, const std::string& query, const std::function<void()>& after_start) {
  mivo_base::Mutex mutex;
  mivo_base::CondVar cv;
  bool go = false;  // under mutex
  std::atomic<int> changed{0};
  std::vector<Clock::time_point> done(kClients);
  std::vector<std::thread> threads;
  threads.reserve(kClients);
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      {
        mivo_base::MutexLock lock(mutex);
        cv.wait(mutex, [&]() REQUIRES(mutex) { return go; });
      }
      const auto r = server.call("GET", "/sync/watch" + query);
      if (r.js()["data"].value("changed", false)) ++changed;
      done[static_cast<std::size_t>(i)] = Clock::now();
    });
  {
    mivo_base::MutexLock lock(mutex);
    go = true;
  }
  cv.notify_all();
  after_start();
  for (auto& t : threads) t.join();
  return {*std::max_element(done.begin(), done.end()), changed.load()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() try {
  const char* runs_setting = std::getenv("MIVO_BENCH_RUNS");  // NOLINT(concurrency-mt-unsafe): no thread yet
  const int runs = runs_setting ? std::atoi(runs_setting) : 5;
  Server server(Server::plain("tok-0123456789abcdef0123456789abcdef"));
  std::vector<double> woken_ms, floor_ms;
  for (int run = 0; run < runs; ++run) {
    const auto generation = server.call("GET", "/sync/watch").js()["data"]["generation"].get<std::uint64_t>();
    Clock::time_point wrote;
    const auto w = wave(server, "?timeoutMs=15000&generation=" + std::to_string(generation), [&] {
      // Let every client reach its wait before the write.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      wrote = Clock::now();
      server.call("PATCH", "/users/me/profile", R"({"bench":true})");
    });
    if (w.changed != kClients) {
      std::fprintf(stderr, "sync-watch: only %d of %d watchers saw the change\n", w.changed, kClients);
      return 1;
    }
    woken_ms.push_back(std::chrono::duration<double, std::milli>(w.last - wrote).count());
    const auto start = Clock::now();
    const auto f = wave(server, "?generation=" + std::to_string(generation), [] {});
    floor_ms.push_back(std::chrono::duration<double, std::milli>(f.last - start).count());
  }
  const double woken = median(woken_ms), floor = median(floor_ms);
  std::printf("sync-watch (%d waiting clients, median of %d)\n", kClients, runs);
  std::printf("  woken by one write   %8.2f ms to the last answer\n", woken);
  std::printf("  floor (answer at once) %6.2f ms for the same %d requests\n", floor, kClients);
  std::printf("  ratio woken/floor %.2f\n", woken / floor);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "sync-watch: %s\n", e.what());
  return 1;
}
