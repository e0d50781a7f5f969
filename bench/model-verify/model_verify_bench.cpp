// Verifies on-device model files the way the manager does (streamed SHA-256 in 4 MiB pieces)
// beside coreutils' sha256sum on the same files, the two runs interleaved and each timed whole
// (sha256sum as a child process, start to exit). Inputs, written next to the binary (or in
// $MIVO_BENCH_DIR) and deleted afterwards: one 1.5 GiB weights file (typical: a Q4_K_M model)
// and 256 files of 256 KiB (worst case for per-file cost). Prints both times and our time as a
// ratio of sha256sum's; the digests must agree.
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LocalAI/Models/ModelFileChecks.hpp"

namespace {

using Clock = std::chrono::steady_clock;

QString benchDir() {
  const QByteArray env = qgetenv("MIVO_BENCH_DIR");
  return QDir(env.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(env))
      .filePath(QStringLiteral("model-verify-data"));
}

void writeFile(const QString& path, qint64 bytes, quint64 seed) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  QByteArray piece(qsizetype{4} * 1024 * 1024, '\0');
  quint64 x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (qint64 written = 0; written < bytes;) {
    for (qsizetype i = 0; i + 8 <= piece.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(piece.data() + i, &x, 8);
    }
    const qint64 n = std::min<qint64>(piece.size(), bytes - written);
    file.write(piece.constData(), n);
    written += n;
  }
}

// Digests of sha256sum over `files`, in order; the child's whole run is timed by the caller.
std::vector<std::string> sha256sum(const std::vector<std::string>& files) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args{const_cast<char*>("sha256sum")};
    for (const auto& f : files) args.push_back(const_cast<char*>(f.c_str()));
    args.push_back(nullptr);
    execvp("sha256sum", args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  std::vector<std::string> digests;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    digests.push_back(out.substr(at, 64));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return digests;
}

struct Input {
  std::vector<std::string> files;
  qint64 bytes = 0;
};

Input makeInput(const QString& folder, int count, qint64 size) {
  QDir().mkpath(folder);
  Input input;
  for (int i = 0; i < count; ++i) {
    const QString path = QDir(folder).filePath(QStringLiteral("part-%1.gguf").arg(i));
    writeFile(path, size, static_cast<quint64>(i) + 1);
    input.files.push_back(path.toStdString());
    input.bytes += size;
  }
  return input;
}

// Each iteration runs ours, then sha256sum, on the same files (warm page cache for both).
void runInterleaved(benchmark::State& state, const char* name, const Input& input) {
  double ours = 0, peer = 0;
  for ([[maybe_unused]] auto _ : state) {
    const auto a = Clock::now();
    std::vector<std::string> mine;
    mine.reserve(input.files.size());
    for (const auto& f : input.files) {
      mine.push_back(mivo::model_files::sha256HexOfFile(QString::fromStdString(f)).toStdString());
    }
    const auto b = Clock::now();
    const auto theirs = sha256sum(input.files);
    const auto c = Clock::now();
    if (mine != theirs) state.SkipWithError("digests differ");
    ours += std::chrono::duration<double>(b - a).count();
    peer += std::chrono::duration<double>(c - b).count();
    state.SetIterationTime(std::chrono::duration<double>(b - a).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["sha256sum_s"] = peer / n;
  state.counters["ratio"] = ours / peer;
  state.counters["ours_MBps"] = static_cast<double>(input.bytes) / 1e6 / (ours / n);
  std::printf("ratio %s: ours %.3f s / sha256sum %.3f s = %.2f\n", name, ours / n, peer / n, ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = benchDir();
  struct statvfs fs{};
  if (statvfs(QFileInfo(dir).absolutePath().toLocal8Bit().constData(), &fs) == 0 &&
      static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) < 4.0e9) {
    std::fprintf(stderr, "model-verify: less than 4 GB free; not writing the inputs\n");
    return 1;
  }
  const Input large = makeInput(QDir(dir).filePath(QStringLiteral("large")), 1, 1536LL * 1024 * 1024);
  const Input small = makeInput(QDir(dir).filePath(QStringLiteral("small")), 256, 256LL * 1024);
  benchmark::RegisterBenchmark("verify/1.5GiB-weights",
                               [&](benchmark::State& s) { runInterleaved(s, "1.5GiB-weights", large); })
      ->Iterations(4)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("verify/256x256KiB",
                               [&](benchmark::State& s) { runInterleaved(s, "256x256KiB", small); })
      ->Iterations(20)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QDir(dir).removeRecursively();
  return 0;
}
