// Runs one command-line tool as a child process in its own process group (posix_spawn) and
// hands each complete line of its standard output to the main thread as it arrives. Both pipes
// are drained all the time; standard output, one line and standard error are capped; a time
// limit applies; a failed, stopped or cancelled run sends SIGTERM to the group and SIGKILL one
// second later (a cancelled one reports that it stopped once the tool has ended). The tool's
// input is written without blocking. Create, start and stop on one thread (the main thread); a
// reader thread of its own drives the child and its pipes.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "Ask/LocalEngines.hpp"

namespace mivo {

struct LocalCLIStreamRequest {
  struct Limits {
    qint64 maximumStdoutBytes = 4194304;
    qint64 maximumStderrBytes = 262144;
    qint64 maximumLineBytes = 262144;
  };
  QString executable;  // absolute path
  QStringList arguments;
  QMap<QString, QString> environment;  // replaces the inherited one entirely
  QString workingDirectory;            // empty: the application's own
  std::optional<QByteArray> input;     // none: standard input reads from /dev/null
  std::chrono::milliseconds timeLimit{180000};
  Limits limits;
  std::chrono::milliseconds killGrace{1000};  // from SIGTERM to SIGKILL
};

// How a run ended.
struct LocalCLIStreamOutcome {
  enum class Kind { exited, launchFailed, timeout, outputLimitExceeded, nonZeroExit, stopped };
  Kind kind = Kind::exited;
  QString text;  // the launch failure's reason, or the standard error of a non-zero exit
  // The matching error; none for a clean exit or a stop.
  std::exception_ptr error() const;
};

class LocalCLIStreamRunner : public QObject {
  Q_OBJECT
 public:
  explicit LocalCLIStreamRunner(QObject* parent = nullptr);
  // Stops a run still going and waits for its reader thread.
  ~LocalCLIStreamRunner() override;

  // Launches the child at once; a launch failure is reported through `finished`, queued.
  void start(LocalCLIStreamRequest request);
  // The consumer went away: the child is terminated and nothing more is reported.
  void stop();
  // The run is no longer wanted: the child's group is terminated, no line is reported after this
  // call, and `finished` reports `stopped` once the child has ended.
  void cancel();
  // `stop`, then waits until the child's group has been terminated (at most the kill grace and a
  // little more), for the application's shutdown.
  void stopAndWait();
  bool isRunning() const { return running_; }
  qint64 processId() const { return pid_; }

 Q_SIGNALS:
  // One line of standard output, without its line feed (a carriage return before it stays).
  void line(const QString& text);
  // Exactly once per started run, after its last line, unless the run was stopped.
  void finished(const LocalCLIStreamOutcome& outcome);

 private:
  void readLoop(LocalCLIStreamRequest request, int out, int err, int in, int wake);
  void deliver(LocalCLIStreamOutcome outcome);

  std::thread reader_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> cancelRequested_{false};
  int wakeWrite_ = -1;
  qint64 pid_ = -1;
  bool running_ = false;
  bool reported_ = false;
};

}  // namespace mivo
