/*
 * Runs a child process and multiplexes its two output pipes, its exit and a stop request in one
 * poll loop. runTool builds the pipes and spawn settings, starts the child, then loops until the
 * child is reaped and both streams have ended, or until the grace after a kill runs out. One
 * deadline variable serves first as the time limit and then as that grace. The helper types own
 * what must be released when a launch throws halfway.
 */
#include "Platform/ToolProcessRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "mivo_base/unique_fd.hpp"

extern char** environ;

namespace mivo {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  mivo_base::UniqueFd read;
  mivo_base::UniqueFd write;
};

// Close-on-exec keeps the pipe ends out of programs started by other threads. The child still gets
// its streams, because the copies dup2 makes do not carry the flag.
Pipe makePipe(const QString& executable) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) throw ToolLaunchError(executable, errno);
  return {mivo_base::UniqueFd(fds[0]), mivo_base::UniqueFd(fds[1])};
}

// Owned C strings for the argument and environment vectors.
class CStringList {
 public:
  void add(const QString& text) { storage_.push_back(text.toStdString()); }
  // Rebuilds the pointers on each call, since adding a string can move the earlier ones. The
  // result ends with the null that exec vectors need and holds until the next add or vector call,
  // or the end of this object.
  char** vector() {
    pointers_.clear();
    for (std::string& s : storage_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // Copying would destroy the same spawn objects twice.
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

struct StreamSink {
  QByteArray kept;
  qsizetype limit = 0;
  bool open = true;
};

// Reads what is available; false at the end of the stream.
bool drain(int fd, StreamSink& sink, bool& truncated) {
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      // With a limit of 10, 8 bytes kept and 5 read, 2 are appended and truncated is set. Output
      // that ends exactly at the limit does not count as truncated.
      const qsizetype remaining = sink.limit - sink.kept.size();
      if (remaining <= 0) {
        truncated = true;
      } else {
        const qsizetype take = std::min<qsizetype>(remaining, n);
        sink.kept.append(buffer.data(), take);
        if (take < n) truncated = true;
      }
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // The pipe is empty for now but still has a writer, so the stream stays open. This relies on
    // the read ends being non-blocking; otherwise the loop would hang here and miss deadline and
    // stop.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

// Gives a descriptor that polls readable once the process exits, or -1 where the system has none;
// runTool then falls back to a short tick.
int pidFileDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;

  // Never blocks. Once reaped it must not wait again, because the system may give the pid to
  // another process.
  bool tryReap() {
    if (reaped) return true;
    int s = 0;
    const pid_t r = ::waitpid(pid, &s, WNOHANG);
    if (r == pid) {
      reaped = true;
      status = s;
    } else if (r < 0 && errno == ECHILD) {
      reaped = true;
    }
    return reaped;
  }
};

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Longer waits are split: with 150 s left, poll sleeps at most 60 s, 60 s and 30 s, and the loop
  // checks the deadline in between. A deadline already past gives 0, not a negative value, which
  // poll would take as no limit.
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

ToolRunStop::ToolRunStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void ToolRunStop::request() {
  // The flag is set before the descriptor is written, so a run woken by the descriptor already
  // sees the request. Repeated requests do nothing.
  if (requested_.exchange(true)) return;
  if (fd_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
  }
}

ToolLaunchError::ToolLaunchError(const QString& executable, int error)
    : std::runtime_error(
          QStringLiteral("Could not start %1: %2")
              .arg(executable, QString::fromLocal8Bit(std::generic_category().message(error).c_str()))
              .toStdString()),
      error_(error) {}

ToolRunResult runTool(const ToolRunRequest& request) {
  if (!request.executable.startsWith(QLatin1Char('/'))) throw ToolLaunchError(request.executable, ENOENT);
  const ToolRunStop* stop = request.stop.get();
  if (stop && stop->requested()) throw ToolRunStopped();
  Pipe out = makePipe(request.executable);
  Pipe err = makePipe(request.executable);

  SpawnActions spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, err.write.get(), STDERR_FILENO);
  const std::string directory = request.currentDirectory.toStdString();
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&spawn.actions, directory.c_str());
  // Ignored signals and the signal mask survive exec, so both are reset; the program would
  // otherwise inherit whatever the calling thread had set.
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  posix_spawnattr_setsigmask(&spawn.attributes, &empty);
  // Group 0 makes the child leader of a new group whose id is its pid, which is what lets the
  // kills below address -child.pid.
  posix_spawnattr_setpgroup(&spawn.attributes, 0);
  posix_spawnattr_setflags(&spawn.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  CStringList argv;
  argv.add(request.executable);
  for (const QString& argument : request.arguments) argv.add(argument);
  // Declared outside the branch because environment points into it until the spawn.
  CStringList envp;
  char** environment = environ;
  if (request.environment) {
    for (auto it = request.environment->cbegin(); it != request.environment->cend(); ++it)
      envp.add(it.key() + QLatin1Char('=') + it.value());
    environment = envp.vector();
  }
  const std::string path = request.executable.toStdString();
  Child child;
  const int spawned =
      ::posix_spawn(&child.pid, path.c_str(), &spawn.actions, &spawn.attributes, argv.vector(), environment);
  // The parent must close its write ends, or the reads would never see the end of the stream even
  // after the child exits.
  out.write.reset();
  err.write.reset();
  if (spawned != 0) throw ToolLaunchError(request.executable, spawned);

  ::fcntl(out.read.get(), F_SETFL, ::fcntl(out.read.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(err.read.get(), F_SETFL, ::fcntl(err.read.get(), F_GETFL) | O_NONBLOCK);
  mivo_base::UniqueFd pidfd(pidFileDescriptor(child.pid));

  ToolRunResult result;
  StreamSink stdoutSink{{}, std::max<qsizetype>(request.maxStdout, 0), true};
  StreamSink stderrSink{{}, kToolStderrLimit, true};
  Clock::time_point deadline = Clock::now() + request.timeout;
  bool killed = false;

  for (;;) {
    // An exit alone is not enough: output may still sit in the pipes, or a descendant may hold
    // them open.
    if (child.tryReap() && !stdoutSink.open && !stderrSink.open) break;
    if (stop && stop->requested() && !result.stopped) {
      ::kill(-child.pid, SIGKILL);
      ::kill(child.pid, SIGKILL);
      killed = true;
      result.stopped = true;
      deadline = Clock::now() + kToolStopGrace;  // a quit waits little for a program's leftovers
    }
    if (Clock::now() >= deadline) {
      if (killed) break;  // the grace after the kill is over
      ::kill(-child.pid, SIGKILL);
      ::kill(child.pid, SIGKILL);
      killed = true;
      // If the program itself had exited and only a descendant kept a stream open, the run is not
      // a time-out and keeps its exit code.
      if (!child.reaped) result.timedOut = true;
      deadline = Clock::now() + kToolKillGrace;
      continue;
    }
    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    int outIndex = -1;
    int errIndex = -1;
    if (stdoutSink.open) {
      outIndex = static_cast<int>(count);
      fds[count++] = {out.read.get(), POLLIN, 0};
    }
    if (stderrSink.open) {
      errIndex = static_cast<int>(count);
      fds[count++] = {err.read.get(), POLLIN, 0};
    }
    const bool watchExit = !child.reaped && pidfd.get() >= 0;
    if (watchExit) fds[count++] = {pidfd.get(), POLLIN, 0};
    // The stop descriptor stays readable, so watching it after the kill would make poll return at
    // once and spin.
    const bool watchStop = stop && !killed && stop->descriptor() >= 0;
    if (watchStop) fds[count++] = {stop->descriptor(), POLLIN, 0};
    // Without a process descriptor the exit is noticed on a short tick, and so is a stop.
    int wait = millisecondsUntil(deadline);
    if ((!child.reaped && pidfd.get() < 0) || (stop && !killed && stop->descriptor() < 0))
      wait = std::min(wait, 50);
    const int ready = ::poll(fds.data(), count, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // Tests for any event, since a closed pipe may report only a hang-up without POLLIN; drain
    // then reads the end of the stream.
    if (outIndex >= 0 && fds[outIndex].revents != 0)
      stdoutSink.open = drain(out.read.get(), stdoutSink, result.truncated);
    if (errIndex >= 0 && fds[errIndex].revents != 0)
      stderrSink.open = drain(err.read.get(), stderrSink, result.truncated);
  }

  // The loop can also end through the grace or a poll error, so the exit is checked once more.
  if (!child.tryReap()) {
    // Killed but not yet gone (a process stuck in the kernel): reap it later.
    std::thread([pid = child.pid] { ::waitpid(pid, nullptr, 0); }).detach();
  }
  result.stdoutBytes = std::move(stdoutSink.kept);
  result.stderrText = QString::fromUtf8(stderrSink.kept);
  // -1 for a run that timed out or whose end is unknown.
  result.exitCode = -1;
  if (!result.timedOut && !result.stopped && child.reaped) {
    if (WIFEXITED(child.status)) {
      result.exitCode = WEXITSTATUS(child.status);
    } else if (WIFSIGNALED(child.status)) {
      result.exitCode = WTERMSIG(child.status);
      result.exitedBySignal = true;
    }
  }
  return result;
}

}  // namespace mivo
