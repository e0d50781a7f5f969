// Saves from the browser extension: 10,000 "saveURL" messages in a row through the handler into
// a fresh app group store (each opening the store, as the host does per message), and the
// application's drain of all of them. The floor is the same 10,000 queue lines appended to a
// plain file, one open and write each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../common/ratio_reporter.hpp"
#include "mivo_safari_extension/app_group_store.hpp"
#include "mivo_safari_extension/handler.hpp"

namespace ext = mivo_safari_extension;

namespace {

// Aborts on the first unexpected result, so a rate is printed only if every message was answered
// as saved and the drain found as many entries as were sent. Each iteration makes a fresh TempDir
// with the timer stopped; messages reach it through the callback given to handle_message, and one
// update at the end empties the queue. The floor writes its lines in such a directory and computes
// the same counter.
constexpr int kSaves = 10000;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mivo-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in the buffer it is given, so path_ is set from pattern only
    // afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // A copy's destructor would delete the directory while the original still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string url(int i) { return "https://bench.example/articles/" + std::to_string(i); }

void BM_Saves(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    state.ResumeTiming();
    const ext::AppendToQueue append = [&dir](const ext::SaveEntry& entry) {
      return ext::append_to_app_group(dir.path(), entry);
    };
    for (int i = 0; i < kSaves; ++i) {
      const nlohmann::json reply = ext::handle_message(
          nlohmann::json{{"action", "saveURL"}, {"url", url(i)}, {"title", "A page"}}, append);
      if (reply["status"] != "saved") std::abort();
    }
    std::size_t taken = 0;
    ext::AppGroupStore::open(dir.path())->update([&taken](ext::AppGroupStore::Transaction& t) {
      // Counting and removing happen in one update call. A missing queue counts as 0 saves, which
      // fails the check below.
      taken = t.queue(ext::kSafariSavesKey).value_or(ext::SaveQueue{}).size();
      t.remove(ext::kSafariSavesKey);
    });
    if (taken != std::size_t(kSaves)) std::abort();
  }
  // kIsRate divides by the measured time: 3 iterations of 10,000 give 30,000 saves, so 15 s would
  // show 2,000 saves/s.
  state.counters["saves/s"] =
      benchmark::Counter(double(kSaves) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Saves_floor(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    const std::filesystem::path file = dir.path() / "queue.jsonl";
    state.ResumeTiming();
    for (int i = 0; i < kSaves; ++i) {
      const std::string line = R"({"title":"A page","url":")" + url(i) + "\"}\n";
      const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      // A short write also counts as a failure, since it would leave a partial line.
      if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size())) std::abort();
      ::close(fd);
    }
  }
  state.counters["saves/s"] =
      benchmark::Counter(double(kSaves) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Saves)->Name("extension_saves_10k")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Saves_floor)->Name("extension_saves_10k/floor")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) { return mivo_bench::run_with_ratios(argc, argv); }
