// Runs one command-line tool as a child process in its own process group (posix_spawn) and
// hands the complete lines of its standard output to the main thread as they arrive, gathered:
// at most one delivery waits in the main thread's queue and deliveries come at most once a frame,
// so a tool that floods costs the main thread one call per frame, not one per line. A request may
// map each line to the text it stands for on the reader thread (`lineText`), so the main thread
// only receives what it shows. What the runner holds of standard output (the unfinished line and
// the texts not yet taken by the main thread) is bounded: while the undelivered texts reach
// kMaximumQueuedBytes the reader leaves standard output in the pipe, so the tool waits, and reads
// on once the main thread has taken them. Standard error is drained all the time; standard
// output, one line and standard error are capped; a time limit applies; a failed, stopped or cancelled run
// sends SIGTERM to the group and SIGKILL after the kill grace (a cancelled one reports that it stopped once
// the tool has ended). The tool's input is written without blocking. Create, start and stop on one thread
// (the main thread); a reader thread of its own drives the child and its pipes.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "Ask/LocalEngines.hpp"
#include "mivo_base/mutex.hpp"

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
  // Called on the reader thread for each line (without its line feed): the text delivered for it,
  // none when the line stands for nothing. Unset: every line as it is.
  std::function<std::optional<QString>(const QString& line)> lineText;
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
  // `stop`, then waits until the child's group has been terminated, for the application's
  // shutdown: the group gets SIGKILL at most kQuitGrace after SIGTERM, whatever the kill grace.
  void stopAndWait();
  static constexpr std::chrono::milliseconds kQuitGrace{200};
  // The least time between two deliveries of lines: one frame.
  static constexpr std::chrono::milliseconds kDeliverySpacing{16};
  // The undelivered texts at which the reader pauses standard output.
  static constexpr qint64 kMaximumQueuedBytes = 1048576;
  // The most bytes of standard output the runner's buffers held at once during the run: the
  // unfinished line and the texts read but not yet taken by the main thread. Any thread.
  qint64 peakHeldBytes() const { return peakHeldBytes_; }
  bool isRunning() const { return running_; }
  qint64 processId() const { return pid_; }

 Q_SIGNALS:
  // The lines of standard output since the last delivery, in order, each without its line feed
  // (a carriage return before it stays), or the texts `lineText` gave for them.
  void lines(const QStringList& texts);
  // Exactly once per started run, after its last line, unless the run was stopped.
  void finished(const LocalCLIStreamOutcome& outcome);

 private:
  void readLoop(LocalCLIStreamRequest request, int out, int err, int in, int wake) EXCLUDES(queueMutex_);
  void deliver(LocalCLIStreamOutcome outcome);
  struct Queued {
    std::chrono::milliseconds untilDelivery;
    qint64 bytes;  // undelivered, this one included
    bool full;     // the undelivered texts reached kMaximumQueuedBytes
  };
  // Reader thread: queues `texts` (`bytes` of them) for the main thread; posts a delivery when
  // none waits and a frame has passed since the last (`force`: at once).
  Queued queueLines(QStringList texts, qint64 bytes, bool force) EXCLUDES(queueMutex_);
  // Reader thread: the buffers hold `bytes` besides the queue.
  void noteHeld(qint64 bytes) EXCLUDES(queueMutex_);
  void wake();
  // Main thread: emits what is queued unless the run was stopped.
  void deliverLines() EXCLUDES(queueMutex_);

  std::thread reader_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> hurry_{false};
  mivo_base::Mutex queueMutex_;
  QStringList queued_ GUARDED_BY(queueMutex_);
  qint64 queuedBytes_ GUARDED_BY(queueMutex_) = 0;
  bool readerPaused_ GUARDED_BY(queueMutex_) = false;
  std::atomic<qint64> peakHeldBytes_{0};
  bool deliveryPosted_ GUARDED_BY(queueMutex_) = false;
  std::chrono::steady_clock::time_point lastDelivery_ GUARDED_BY(queueMutex_);
  int wakeWrite_ = -1;
  qint64 pid_ = -1;
  bool running_ = false;
  bool reported_ = false;
};

}  // namespace mivo
