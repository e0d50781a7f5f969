// Mirrors a 1 GiB backup set of 10,000 chunks to an empty folder, then again after 1 % of the
// chunks were replaced (and a new manifest written), through BackupMirror and the local-folder
// destination (four transfers at once), beside `rsync -a --delete` of the same set to its own
// folder: the floor. Each round runs both sides one after the other on fresh folders, ours first in
// even rounds and rsync first in odd ones, whole operations timed; the ratios are ours over rsync's.
// Before each side the written data is flushed (sync), so both start warm (the set in the page
// cache) and neither pays for the writeback of the set or of the other side's copy. Ours ends with
// its copy durable (it syncs before the manifest and after it) and rsync's does not: a second
// figure adds to rsync's time a sync of its folder's file system (`floor+sync`), the same
// durability by the same means (past 32 files ours syncs the destination's file system once, as
// both runs here write far more). That second figure is the like-for-like one the goal is judged
// by; the first compares a durable copy with one still in the page cache. The typical case is the
// copy after 1 %; the worst the first copy. The data lies under $TMPDIR and is removed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/ratio_reporter.hpp"
#include "Backup/BackupMirror.hpp"
#include "Backup/LocalFolderBackupSink.hpp"
#include "Data/OffMain.hpp"

namespace fs = std::filesystem;
using namespace mivo;

namespace {

constexpr int kChunks = 10000;
constexpr int kRounds = 4;                                 // even: each side goes first as often
constexpr std::size_t kChunkBytes = (1u << 30) / kChunks;  // about 105 KiB: 1 GiB in all

void fill(std::vector<char>& buf, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(buf.data() + i, &x, 8);
  }
}

void write(const fs::path& path, const std::vector<char>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string chunkName(std::uint64_t seed) {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx%08x",
                static_cast<unsigned long long>(seed * 0x9E3779B97F4A7C15ull), static_cast<unsigned>(seed));
  return name;
}

// A set as the server writes it: keyinfo.json, chunks named by content, one manifest per run.
void makeSet(const fs::path& root) {
  std::vector<char> buf(kChunkBytes);
  for (int i = 0; i < kChunks; ++i) {
    fill(buf, static_cast<std::uint64_t>(i) + 1);
    write(root / "chunks" / chunkName(static_cast<std::uint64_t>(i) + 1), buf);
  }
  write(root / "keyinfo.json", std::vector<char>(300, 'k'));
  write(root / "manifests" / "20261218T010000Z.json.enc",
        std::vector<char>(static_cast<std::size_t>(kChunks) * 40, 'm'));
}

// 1 % of the chunks replaced by new ones, and the run's manifest.
void changeSet(const fs::path& root) {
  std::vector<char> buf(kChunkBytes);
  for (int i = 0; i < kChunks / 100; ++i) {
    const auto old = static_cast<std::uint64_t>(i * 100) + 1;
    fs::remove(root / "chunks" / chunkName(old));
    fill(buf, old + 1000000);
    write(root / "chunks" / chunkName(old + 1000000), buf);
  }
  write(root / "manifests" / "20261219T010000Z.json.enc",
        std::vector<char>(static_cast<std::size_t>(kChunks) * 40, 'n'));
}

double seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mirrorOnce(const fs::path& source, const fs::path& target) {
  QThreadPool pool;
  pool.setMaxThreadCount(4);
  LocalFolderBackupSink sink(QString::fromStdString(target.string()), pool);
  BackupMirror mirror(sink, 4, pool);
  const auto start = std::chrono::steady_clock::now();
  bool done = false;
  std::string failure;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await mirror.mirrorToSink(QString::fromStdString(source.string()));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  };
  auto task = run();
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (!failure.empty()) std::fprintf(stderr, "mirror failed: %s\n", failure.c_str());
  return seconds(start);
}

double rsyncOnce(const fs::path& source, const fs::path& target) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string from = source.string() + "/";
    const std::string to = target.string() + "/";
    execlp("rsync", "rsync", "-a", "--delete", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "rsync failed (%d)\n", status);
  return seconds(start);
}

struct Figures {
  double ours = 0, floor = 0;
  double floor_sync = 0;  // the sync of rsync's folder after it
};

// Seconds to write out the file system that holds `folder`.
double syncOnce(const fs::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) std::fprintf(stderr, "sync of %s failed\n", folder.c_str());
  if (fd >= 0) ::close(fd);
  return seconds(start);
}

// One round: a fresh set and two empty destinations; both sides mirror it, then the change. Which
// side goes first alternates with the round (`rsync_first`), so neither always meets the set just
// written or the caches the other left.
std::pair<Figures, Figures> round(bool rsync_first) {
  const fs::path work = fs::temp_directory_path() / ("mivo-mirror-bench-" + std::to_string(getpid()));
  fs::remove_all(work);
  makeSet(work / "set");
  // Both destinations are folders the user picked: they exist, empty.
  fs::create_directories(work / "ours");
  fs::create_directories(work / "rsync");
  std::pair<Figures, Figures> out;
  const auto both = [&](Figures& f) {
    if (rsync_first) {
      ::sync();
      f.floor = rsyncOnce(work / "set", work / "rsync");
      f.floor_sync = syncOnce(work / "rsync");
    }
    ::sync();
    f.ours = mirrorOnce(work / "set", work / "ours");
    if (!rsync_first) {
      ::sync();
      f.floor = rsyncOnce(work / "set", work / "rsync");
      f.floor_sync = syncOnce(work / "rsync");
    }
  };
  both(out.first);
  changeSet(work / "set");
  both(out.second);
  fs::remove_all(work);
  return out;
}

std::vector<std::pair<Figures, Figures>>& rounds() {
  static std::vector<std::pair<Figures, Figures>> all;
  return all;
}

void report(benchmark::State& state, bool incremental, bool floor) {
  // The rounds run once, interleaved, for all four figures.
  if (rounds().empty())
    for (int i = 0; i < kRounds; ++i) rounds().push_back(round(i % 2 == 1));
  std::size_t i = 0;
  for ([[maybe_unused]] auto _ : state) {
    const auto& r = rounds()[i++ % rounds().size()];
    const Figures& f = incremental ? r.second : r.first;
    state.SetIterationTime(floor ? f.floor : f.ours);
  }
}

void BM_mirror_initial(benchmark::State& s) { report(s, false, false); }
void BM_mirror_initial_floor(benchmark::State& s) { report(s, false, true); }
void BM_mirror_after_1pct(benchmark::State& s) { report(s, true, false); }
void BM_mirror_after_1pct_floor(benchmark::State& s) { report(s, true, true); }

}  // namespace

BENCHMARK(BM_mirror_initial)
    ->Name("mirror_1GiB_10k_chunks")
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mirror_initial_floor)
    ->Name("mirror_1GiB_10k_chunks/floor")
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mirror_after_1pct)
    ->Name("mirror_after_1pct_change")
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mirror_after_1pct_floor)
    ->Name("mirror_after_1pct_change/floor")
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int status = mivo_bench::run_with_ratios(argc, argv);
  if (rounds().empty()) return status;
  std::printf("(the ratios above: ours, durable, over rsync alone, whose copy is not yet durable)\n");
  for (const bool incremental : {false, true}) {
    double ours = 0, floor = 0, synced = 0;
    for (const auto& r : rounds()) {
      const Figures& f = incremental ? r.second : r.first;
      ours += f.ours;
      floor += f.floor;
      synced += f.floor + f.floor_sync;
    }
    std::printf(
        "%s: time ratio ours / (rsync + a sync of its file system) = %.2f (lower is better; the goal's "
        "figure: both copies end durable, each by one sync of the file system; rsync %.0f ms, its sync "
        "%.0f ms a round)\n",
        incremental ? "mirror_after_1pct_change" : "mirror_1GiB_10k_chunks", ours / synced,
        1000 * floor / static_cast<double>(rounds().size()),
        1000 * (synced - floor) / static_cast<double>(rounds().size()));
  }
  return status;
}
