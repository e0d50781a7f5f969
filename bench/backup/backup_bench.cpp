// Backs up a 1 GiB library (database plus media blobs), changes 1% of it and backs it up again,
// beside restic doing the same to a local repository. Prints throughput and the bytes each
// second run added, and our figures as ratios of restic's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The library as plain files: "store.sqlite" and content-addressed blobs, as the server keeps them.
class BenchLibrary : public library::LibrarySource {
 public:
  explicit BenchLibrary(fs::path dir) : dir_(std::move(dir)) {
    std::vector<std::uint8_t> buf(kDatabaseBytes);
    fill(buf, 1);
    write_bytes(dir_ / "store.sqlite", buf);
    std::uint64_t total = kDatabaseBytes;
    for (std::uint64_t n = 0; total < kLibraryBytes; ++n) {
      // Blobs of 1 to 8 MiB, so both single-chunk and chunked blobs are present.
      buf.resize(std::min<std::uint64_t>((1 + n % 8) << 20, kLibraryBytes - total));
      fill(buf, 100 + n);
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
    const std::string sha = crypto::sha256_hex(bytes);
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
  double second_bytes_added = 0;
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

void report(benchmark::State& state, Figures& f, double first_s, double second_s, double added) {
  const double mb = static_cast<double>(kLibraryBytes) / 1e6;
  f = {mb / first_s, mb / second_s, added, true};
  state.counters["first_MB/s"] = f.first_mb_s;
  state.counters["second_MB/s"] = f.second_mb_s;
  state.counters["second_added_MB"] = added / 1e6;
}

void BM_MivoBackup(benchmark::State& state) {
  for (auto _ : state) {
    Scratch scratch;
    BenchLibrary library(scratch.path / "library");
    ::sync();  // neither side pays for writing out the freshly made library
    const fs::path set = scratch.path / "set";
    const double first = seconds_of([&] { run::run_backup(set, library, kPassphrase, 7, 4); });
    library.change_one_percent();
    ::sync();
    RunReport second_report;
    const double second =
        seconds_of([&] { second_report = run::run_backup(set, library, kPassphrase, 7, 4); });
    state.SetIterationTime(first + second);
    report(state, ours, first, second, static_cast<double>(second_report.bytes_written));
  }
}

void BM_Restic(benchmark::State& state) {
  for (auto _ : state) {
    Scratch scratch;
    BenchLibrary library(scratch.path / "library");
    ::sync();
    const std::string repo = (scratch.path / "repo").string();
    setenv("RESTIC_PASSWORD", kPassphrase, 1);
    if (!run_command({"restic", "init", "--repo", repo, "-q"})) {
      state.SkipWithError("restic is not available");
      return;
    }
    const std::vector<std::string> backup = {"restic", "backup", "--repo",
                                             repo,     "-q",     library.dir().string()};
    const double first = seconds_of([&] { run_command(backup); });
    const std::uint64_t before = dir_bytes(repo);
    library.change_one_percent();
    ::sync();
    const double second = seconds_of([&] { run_command(backup); });
    state.SetIterationTime(first + second);
    report(state, restic, first, second, static_cast<double>(dir_bytes(repo) - before));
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
        "backup vs restic: first run throughput x%.2f, second run throughput x%.2f, "
        "bytes added by the second run x%.2f (lower is better)\n",
        ours.first_mb_s / restic.first_mb_s, ours.second_mb_s / restic.second_mb_s,
        ours.second_bytes_added / restic.second_bytes_added);
  }
  return 0;
}
