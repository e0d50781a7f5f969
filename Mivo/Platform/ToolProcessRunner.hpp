// runTool: starts one external program and collects what it prints. The program is started with
// posix_spawn from an absolute path and an argument vector (no shell), standard input from
// /dev/null, in a process group of its own. Standard output is kept up to the caller's cap,
// standard error up to 64 KiB; the rest is read and dropped so a talkative program never blocks.
// At the time limit the whole group gets SIGKILL and the call waits at most 5 s more for the
// program and its streams. A non-zero exit is an ordinary result; only a program that cannot be
// started throws (ToolLaunchError). Blocks the calling thread: call it off the GUI thread. Any
// thread; runs share nothing.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace mivo {

struct ToolRunRequest {
  QString executable;  // absolute path
  QStringList arguments;
  // None: the application's environment. A map replaces the whole environment.
  std::optional<QMap<QString, QString>> environment;
  QString currentDirectory;  // empty: the application's
  std::chrono::milliseconds timeout{10000};
  qsizetype maxStdout = 65536;
};

struct ToolRunResult {
  QByteArray stdoutBytes;
  QString stderrText;  // at most 64 KiB of bytes, invalid UTF-8 replaced by U+FFFD
  int exitCode = 0;    // exit status, the signal number after a signal, -1 after a time-out
  bool exitedBySignal = false;
  bool timedOut = false;
  bool truncated = false;  // either stream went past its cap
};

inline constexpr qsizetype kToolStderrLimit = 65536;
inline constexpr std::chrono::milliseconds kToolKillGrace{5000};

class ToolLaunchError : public std::runtime_error {
 public:
  ToolLaunchError(const QString& executable, int error);
  int error() const { return error_; }

 private:
  int error_;
};

ToolRunResult runTool(const ToolRunRequest& request);

}  // namespace mivo
