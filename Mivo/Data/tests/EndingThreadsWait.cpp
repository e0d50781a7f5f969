// Compiled into the application's tests under the sanitizers only. A thread's own data (Qt's
// thread data, OpenSSL's per-thread error state) is freed by the thread's teardown, after it has
// woken whoever joins it: a thread joined at exit can still be ending when the leak check runs,
// which then finds that block reachable from nothing. The exit waits, at most two seconds, until
// the thread count has stayed the same for a tenth of a second. Registered before main, so it runs
// after the globals' destructors and before the leak check.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int threadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks))  // NOLINT(concurrency-mt-unsafe): a stream of its own
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

void waitForEndingThreads() {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  int count = threadCount();
  int unchanged = 0;
  while (unchanged < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    const int now = threadCount();
    unchanged = now == count ? unchanged + 1 : 0;
    count = now;
  }
}

[[maybe_unused]] const int registered = std::atexit(waitForEndingThreads);

}  // namespace
