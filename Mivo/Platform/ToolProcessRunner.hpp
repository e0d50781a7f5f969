// runTool: starts one external program and collects what it prints. The program is started with
// posix_spawn from an absolute path and an argument vector (no shell), standard input from
// /dev/null, in a process group of its own. Standard output is kept up to the caller's cap,
// standard error up to 64 KiB; the rest is read and dropped so a talkative program never blocks.
// At the time limit the whole group gets SIGKILL and the call waits at most 5 s more for the
// program and its streams. A non-zero exit is an ordinary result; only a program that cannot be
// started throws (ToolLaunchError). A run given a ToolRunStop ends as soon as the stop is
// requested: its whole process group gets SIGKILL, and a run asked to start after the request
// throws ToolRunStopped without starting anything. Blocks the calling thread: call it off the GUI
// thread. Any thread; runs share nothing but their stop.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "mivo_base/unique_fd.hpp"

namespace mivo {

// Ends the runs that watch it, at once and for good (the application quits). Any thread.
class ToolRunStop {
 public:
  ToolRunStop();

  void request();
  bool requested() const { return requested_.load(); }
  // Readable from the request on (never read, so it stays readable); -1 when none could be made,
  // and runs then notice the request on a short tick.
  int descriptor() const { return fd_.get(); }

 private:
  std::atomic<bool> requested_{false};
  mivo_base::UniqueFd fd_;
};

struct ToolRunRequest {
  QString executable;  // absolute path
  QStringList arguments;
  // None: the application's environment. A map replaces the whole environment.
  std::optional<QMap<QString, QString>> environment;
  QString currentDirectory;  // empty: the application's
  std::chrono::milliseconds timeout{10000};
  qsizetype maxStdout = 65536;
  std::shared_ptr<const ToolRunStop> stop = nullptr;  // none: the run ends only by itself or its time limit
};

struct ToolRunResult {
  QByteArray stdoutBytes;
  QString stderrText;  // at most 64 KiB of bytes, invalid UTF-8 replaced by U+FFFD
  int exitCode = 0;    // exit status, the signal number after a signal, -1 after a time-out
  bool exitedBySignal = false;
  bool timedOut = false;
  bool truncated = false;  // either stream went past its cap
  bool stopped = false;    // ended by its ToolRunStop (exitCode -1)
};

inline constexpr qsizetype kToolStderrLimit = 65536;
inline constexpr std::chrono::milliseconds kToolKillGrace{5000};
inline constexpr std::chrono::milliseconds kToolStopGrace{1000};

class ToolLaunchError : public std::runtime_error {
 public:
  ToolLaunchError(const QString& executable, int error);
  int error() const { return error_; }

 private:
  int error_;
};

class ToolRunStopped : public std::runtime_error {
 public:
  ToolRunStopped() : std::runtime_error("The application is quitting.") {}
};

ToolRunResult runTool(const ToolRunRequest& request);

}  // namespace mivo
