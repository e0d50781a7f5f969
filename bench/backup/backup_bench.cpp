// Backs up a 1 GiB library (the server's encrypted store of saves, 64 MiB, plus media blobs), adds
// a day's change to it (a new 1.9 MB photo with its save, as a user adds one) and backs it up again,
// beside restic doing the same to a local repository of the same library folder. Half the media
// is text (compressible), half random bytes (photos and videos are). The typical case is the
// second run (a daily backup after a day's saves); the worst the first (everything sealed anew). Both sides'
// stored bytes are measured the same way: the size of the files in the set and in the repository after each
// run. Prints throughput, the stored sizes and the bytes each second run added, and our figures as ratios of
// restic's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/run.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"

namespace fs = std::filesystem;
using namespace mivo_backup;

namespace {

constexpr std::uint64_t kLibraryBytes = 1ull << 30;
constexpr std::uint64_t kDatabaseBytes = 64ull << 20;
constexpr const char* kPassphrase = "benchmark passphrase";

void fill(std::vector<std::uint8_t>& buf, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(buf.data() + i, &x, 8);
  }
}

// Text like the saves a library holds: words, punctuation and JSON around them.
void fill_text(std::vector<std::uint8_t>& buf, std::uint64_t seed) {
  static const char* const kWords[] = {"ramen",    "tokyo",  "garden",  "recipe",  "coffee",
                                       "mountain", "river",  "design",  "history", "music",
                                       "camera",   "market", "bread",   "ocean",   "library",
                                       "winter",   "summer", "village", "museum",  "festival"};
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  std::size_t i = 0;
  while (i < buf.size()) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::string piece = x % 23 == 0 ? "\",\"title\":\"" : x % 7 == 0 ? ". " : " ";
    piece += kWords[(x >> 8) % std::size(kWords)];
    if (x % 11 == 0) piece += std::to_string((x >> 20) % 100000);
    const std::size_t n = std::min(piece.size(), buf.size() - i);
    std::memcpy(buf.data() + i, piece.data(), n);
    i += n;
  }
}

constexpr const char* kStoreKey = "3f1c9a7e5b2d48f0a6c4e2b1d9f7a5c3e1b9d7f5a3c1e9b7d5f3a1c9e7b5d3f1";
constexpr std::uint64_t kNewMediaBytes = 1900000;  // one photo or short clip

// The library as the server keeps it: the encrypted store of saves and media rows, and the media
// blob files. Made once; each side works on its own copy of it.
class BenchLibrary final : public library::LibrarySource {
 public:
  // Saves with 4 KB of text each until the database holds about kDatabaseBytes, then media blobs of
  // 1 to 8 MiB (single-chunk and chunked ones), every other one text, until the library is
  // kLibraryBytes.
  static void make(const fs::path& dir) {
    BenchLibrary lib(dir);
    std::vector<std::uint8_t> buf(4000);
    for (std::uint64_t n = 0; fs::file_size(lib.store_->database_path()) < kDatabaseBytes; ++n) {
      fill_text(buf, n + 1);
      lib.saves_.create_bookmark({{"title", "save " + std::to_string(n)},
                                  {"url", "https://example.com/" + std::to_string(n)},
                                  {"notes", std::string(buf.begin(), buf.end())}},
                                 std::nullopt);
    }
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) total += e.file_size();
    for (std::uint64_t n = 0; total < kLibraryBytes; ++n) {
      buf.resize(std::min<std::uint64_t>((1 + n % 8) << 20, kLibraryBytes - total));
      if (n % 2 == 0) {
        fill_text(buf, 100 + n);
      } else {
        fill(buf, 100 + n);
      }
      lib.add_media(buf);
      total += buf.size();
    }
  }

  explicit BenchLibrary(const fs::path& dir)
      : dir_(dir),
        store_(mivo_server_store::store::ServerStore::open(dir, std::string(kStoreKey))),
        saves_(store_) {}

  // A day's change: one new photo of kNewMediaBytes with the save it belongs to.
  void change_one_percent() {
    std::vector<std::uint8_t> photo(kNewMediaBytes);
    fill(photo, 900000);
    add_media(photo);
  }

  void snapshot(const fs::path& dest) override { store_->write_snapshot(dest); }
  std::vector<library::MediaBlobRef> live_media_blobs() override {
    std::vector<library::MediaBlobRef> out;
    for (auto& row : store_->live_media_blobs()) out.push_back({std::move(row.id), std::move(row.sha256)});
    return out;
  }
  fs::path blob_path(std::string_view sha) const override { return store_->blob_path(std::string(sha)); }
  const fs::path& dir() const { return dir_; }

 private:
  void add_media(const std::vector<std::uint8_t>& bytes) {
    const auto save =
        saves_.create_bookmark({{"title", "photo"}, {"url", "https://example.com/p"}}, std::nullopt);
    const auto rec = saves_.create_media_object(
        {"image/jpeg", "private", save.value("id", std::string()), std::nullopt, std::nullopt, bytes.size()});
    saves_.write_media_blob(rec.id, bytes);
    saves_.finalize_media_object(rec.id, {});
  }

  fs::path dir_;
  std::shared_ptr<mivo_server_store::store::ServerStore> store_;
  mivo_server_store::sqlite::SqliteStore saves_;
};

// The pristine library, made once; each side starts from a copy of it.
std::optional<fs::path> pristine_dir;
const fs::path& pristine() {
  if (!pristine_dir) {
    char templ[] = "/tmp/mivo-backup-bench-library-XXXXXX";
    pristine_dir = mkdtemp(templ);
    BenchLibrary::make(*pristine_dir / "library");
  }
  return *pristine_dir;
}

void copy_library(const fs::path& to) { fs::copy(pristine() / "library", to, fs::copy_options::recursive); }

std::uint64_t dir_bytes(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

bool run_command(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Figures {
  double first_mb_s = 0, second_mb_s = 0;
  double first_stored = 0, second_stored = 0;  // bytes on disk after each run
  bool ran = false;
  std::uint64_t second_chunks_written = 0, second_chunks_reused = 0;  // ours only
  std::uint64_t second_chunks_checked = 0;  // ours only: its share of the stored chunks, read again
};
Figures ours, restic;

struct Scratch {
  Scratch() {
    char templ[] = "/tmp/mivo-backup-bench-XXXXXX";
    path = mkdtemp(templ);
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path path;
};

template <typename Body>
double seconds_of(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, Figures& f, double first_s, double second_s, std::uint64_t first_stored,
            std::uint64_t second_stored) {
  const double mb = static_cast<double>(kLibraryBytes) / 1e6;
  f = {mb / first_s, mb / second_s, static_cast<double>(first_stored), static_cast<double>(second_stored),
       true};
  state.counters["first_MB/s"] = f.first_mb_s;
  state.counters["second_MB/s"] = f.second_mb_s;
  state.counters["stored_MB"] = f.first_stored / 1e6;
  state.counters["second_added_MB"] = (f.second_stored - f.first_stored) / 1e6;
}

void BM_MivoBackup(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    Scratch scratch;
    copy_library(scratch.path / "library");
    BenchLibrary library(scratch.path / "library");
    ::sync();  // neither side pays for writing out the freshly made library
    const fs::path set = scratch.path / "set";
    // The second run a day after the first, so that retention keeps both, as restic keeps both of
    // its snapshots: the second run's stored bytes are what it added.
    run::RunOptions options;
    const std::int64_t day_one = set::now_epoch_seconds();
    options.clock = [day_one] { return day_one; };
    const double first = seconds_of([&] { run::run_backup(set, library, kPassphrase, options); });
    const std::uint64_t first_stored = dir_bytes(set);
    options.clock = [day_one] { return day_one + 86400; };
    library.change_one_percent();
    ::sync();
    run::RunReport second_report;
    const double second =
        seconds_of([&] { second_report = run::run_backup(set, library, kPassphrase, options); });
    state.SetIterationTime(first + second);
    report(state, ours, first, second, first_stored, dir_bytes(set));
    ours.second_chunks_written = second_report.chunks_written;
    ours.second_chunks_reused = second_report.chunks_reused;
    ours.second_chunks_checked = second_report.chunks_checked;
    state.counters["second_s"] = second;
    state.counters["second_checked"] = static_cast<double>(second_report.chunks_checked);
  }
}

void BM_Restic(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    Scratch scratch;
    copy_library(scratch.path / "library");
    auto library = std::make_unique<BenchLibrary>(scratch.path / "library");
    const fs::path library_dir = library->dir();
    library.reset();  // restic reads the files of a closed store
    ::sync();
    const std::string repo = (scratch.path / "repo").string();
    setenv("RESTIC_PASSWORD", kPassphrase, 1);  // NOLINT(concurrency-mt-unsafe): the bench runs one thread
    if (!run_command({"restic", "init", "--repo", repo, "-q"})) {
      state.SkipWithError("restic is not available");
      return;
    }
    // restic's local cache stays in the scratch directory (ours lives in the set and is counted).
    const std::vector<std::string> backup = {"restic",
                                             "backup",
                                             "--repo",
                                             repo,
                                             "-q",
                                             "--cache-dir",
                                             (scratch.path / "restic-cache").string(),
                                             library_dir.string()};
    const double first = seconds_of([&] { run_command(backup); });
    const std::uint64_t first_stored = dir_bytes(repo);
    BenchLibrary(library_dir).change_one_percent();
    ::sync();
    const double second = seconds_of([&] { run_command(backup); });
    state.SetIterationTime(first + second);
    report(state, restic, first, second, first_stored, dir_bytes(repo));
  }
}

BENCHMARK(BM_MivoBackup)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Restic)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (pristine_dir) fs::remove_all(*pristine_dir);
  if (ours.ran && restic.ran) {
    std::printf(
        "backup: set %.1f MB after the first run, %.1f MB after the second; restic's repository %.1f MB "
        "and %.1f MB (library %.1f MB, half of it text)\n",
        ours.first_stored / 1e6, ours.second_stored / 1e6, restic.first_stored / 1e6,
        restic.second_stored / 1e6, static_cast<double>(kLibraryBytes) / 1e6);
    std::printf(
        "backup vs restic: first run throughput x%.2f, second run throughput x%.2f (ours / restic, higher "
        "is better; goal >= 1.0), stored after the first run x%.2f, bytes added by the second run x%.2f "
        "(ours / restic, lower is better; the new photo is %.1f MB of it on each side)\n",
        ours.first_mb_s / restic.first_mb_s, ours.second_mb_s / restic.second_mb_s,
        ours.first_stored / restic.first_stored,
        (ours.second_stored - ours.first_stored) / (restic.second_stored - restic.first_stored),
        static_cast<double>(kNewMediaBytes) / 1e6);
    std::printf(
        "ratio backup/day_change_bytes ours / restic = %.2f (bytes a day's change adds: lower is better)\n",
        (ours.second_stored - ours.first_stored) / (restic.second_stored - restic.first_stored));
    std::printf(
        "backup: the second run wrote %llu chunks (the new photo's and the database snapshot's), reused "
        "%llu, and first read and authenticated %llu stored chunks (its share, one in %u, of the set)\n",
        static_cast<unsigned long long>(ours.second_chunks_written),
        static_cast<unsigned long long>(ours.second_chunks_reused),
        static_cast<unsigned long long>(ours.second_chunks_checked), CHECK_SHARES);
  }
  return 0;
}
