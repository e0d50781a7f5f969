// Backs up a 1 GiB library (database plus media blobs), changes 1% of it and backs it up again,
// beside restic doing the same to a local repository. Half the library is text (the database and
// every other blob: compressible), half random bytes (photos and videos are). Both sides' stored
// bytes are measured the same way: the size of the files in the set and in the repository after
// each run. Prints throughput, the stored sizes and the bytes each second run added, and our
// figures as ratios of restic's.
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
#include <string>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/run.hpp"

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

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The library as plain files: "store.sqlite" and content-addressed blobs, as the server keeps them.
class BenchLibrary final : public library::LibrarySource {
 public:
  explicit BenchLibrary(fs::path dir) : dir_(std::move(dir)) {
    std::vector<std::uint8_t> buf(kDatabaseBytes);
    fill_text(buf, 1);
    write_bytes(dir_ / "store.sqlite", buf);
    std::uint64_t total = kDatabaseBytes;
    for (std::uint64_t n = 0; total < kLibraryBytes; ++n) {
      // Blobs of 1 to 8 MiB, so both single-chunk and chunked blobs are present; every other one
      // is text, so that half the library compresses.
      buf.resize(std::min<std::uint64_t>((1 + n % 8) << 20, kLibraryBytes - total));
      if (n % 2 == 0) {
        fill_text(buf, 100 + n);
      } else {
        fill(buf, 100 + n);
      }
      add_blob("media-" + std::to_string(10000 + n), buf);
      total += buf.size();
    }
  }

  // Rewrites about 1% of the library: part of the database and a few blobs replaced by new ones.
  void change_one_percent() {
    std::vector<std::uint8_t> piece(4 << 20);
    fill(piece, 7);
    std::fstream db(dir_ / "store.sqlite", std::ios::binary | std::ios::in | std::ios::out);
    db.seekp(static_cast<std::streamoff>(kDatabaseBytes / 2));
    db.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    db.close();
    std::uint64_t changed = piece.size();
    for (auto it = blobs_.begin(); changed < kLibraryBytes / 100 && it != blobs_.end(); ++it) {
      const fs::path old = blob_path(it->second);
      std::vector<std::uint8_t> bytes(fs::file_size(old));
      fill(bytes, 5000 + changed);
      fs::remove(old);
      changed += bytes.size();
      it->second = store(bytes);
    }
  }

  void snapshot(const fs::path& dest) override { fs::copy_file(dir_ / "store.sqlite", dest); }
  std::vector<library::MediaBlobRef> live_media_blobs() override {
    std::vector<library::MediaBlobRef> out;
    for (const auto& [id, sha] : blobs_) out.push_back({id, sha});
    return out;
  }
  fs::path blob_path(std::string_view sha) const override {
    return dir_ / "media" / "blobs" / std::string(sha.substr(0, 2)) / std::string(sha.substr(2));
  }
  const fs::path& dir() const { return dir_; }

 private:
  std::string store(const std::vector<std::uint8_t>& bytes) {
    std::string sha = crypto::sha256_hex(bytes);
    write_bytes(blob_path(sha), bytes);
    return sha;
  }
  void add_blob(const std::string& id, const std::vector<std::uint8_t>& bytes) { blobs_[id] = store(bytes); }

  fs::path dir_;
  std::map<std::string, std::string> blobs_;
};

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
    const double second = seconds_of([&] { run::run_backup(set, library, kPassphrase, options); });
    state.SetIterationTime(first + second);
    report(state, ours, first, second, first_stored, dir_bytes(set));
  }
}

void BM_Restic(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    Scratch scratch;
    BenchLibrary library(scratch.path / "library");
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
                                             library.dir().string()};
    const double first = seconds_of([&] { run_command(backup); });
    const std::uint64_t first_stored = dir_bytes(repo);
    library.change_one_percent();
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
  if (ours.ran && restic.ran) {
    std::printf(
        "backup: set %.1f MB after the first run, %.1f MB after the second; restic's repository %.1f MB "
        "and %.1f MB (library %.1f MB, half of it text)\n",
        ours.first_stored / 1e6, ours.second_stored / 1e6, restic.first_stored / 1e6,
        restic.second_stored / 1e6, static_cast<double>(kLibraryBytes) / 1e6);
    std::printf(
        "backup vs restic: first run throughput x%.2f, second run throughput x%.2f (goal >= 1.0), "
        "stored after the first run x%.2f, bytes added by the second run x%.2f (lower is better)\n",
        ours.first_mb_s / restic.first_mb_s, ours.second_mb_s / restic.second_mb_s,
        ours.first_stored / restic.first_stored,
        (ours.second_stored - ours.first_stored) / (restic.second_stored - restic.first_stored));
  }
  return 0;
}
