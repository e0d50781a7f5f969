/*
 * Drives a child process from a reader thread and passes its output on in batches to the thread
 * the object lives on. start makes the pipes, spawns the child and hands the descriptors to
 * readLoop, which polls them, cuts standard output into lines and gives these to queueLines; that
 * posts deliverLines, which emits them. queueMutex_ guards the queue between the two threads, and
 * an eventfd interrupts the reader's poll for a stop, a cancel or freed room. The loop ends only
 * once the child has been reaped; deliver then posts the outcome, flushing the queue first.
 */
#include "LocalAI/LocalCLIStreamRunner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStringDecoder>
#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace mivo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 kReadBytes = 65536;
// Sixteen full reads of kReadBytes: about what one pipe may give before the loop looks at its
// deadlines and the other descriptors again.
constexpr qint64 kDrainTurnBytes = 1048576;
constexpr int kPollMs = 25;
constexpr qint64 kStringHeaderBytes = 32;

// Gives nothing, not replacement characters, when the decoder reports an error. Callers pass whole
// lines, so a character split between two reads is complete again by here.
std::optional<QString> utf8(const QByteArray& bytes) {
  auto decoder = QStringDecoder(QStringDecoder::Utf8);
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// What a text costs the runner's buffers: its characters and the string and list entry around
// them.
qint64 heldBytes(const QString& text) {
  // With a 24-byte QString, a line of 100 characters counts 200 + 24 + 32 = 256. The fixed part
  // makes a flood of empty lines count towards the pause too.
  return 2 * qint64(text.size()) + qint64(sizeof(QString)) + kStringHeaderBytes;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A write to a pipe whose reader has gone fails with EPIPE instead of killing the process.
ssize_t writeQuietly(int fd, const char* data, size_t size) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t old;
  // Blocks the signal for this thread only, so the application's own handling of SIGPIPE is left
  // alone.
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const ssize_t written = ::write(fd, data, size);
  if (written < 0 && errno == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return written;
}

}  // namespace

std::exception_ptr LocalCLIStreamOutcome::error() const {
  switch (kind) {
    case Kind::exited:
    case Kind::stopped:
      return nullptr;
    case Kind::launchFailed:
      return std::make_exception_ptr(std::runtime_error(text.toStdString()));
    case Kind::timeout:
      return std::make_exception_ptr(LocalCLIError(LocalCLIError::Case::timeout));
    case Kind::outputLimitExceeded:
      return std::make_exception_ptr(LocalCLIError(LocalCLIError::Case::outputLimitExceeded));
    case Kind::nonZeroExit:
      return std::make_exception_ptr(LocalCLIError(LocalCLIError::Case::nonZeroExit, text));
  }
  return nullptr;
}

LocalCLIStreamRunner::LocalCLIStreamRunner(QObject* parent) : QObject(parent) {
  qRegisterMetaType<LocalCLIStreamOutcome>();
}

// The join comes before the close because the reader still polls this descriptor and uses the
// queue. It can last until the child has ended, with SIGKILL following SIGTERM after the request's
// kill grace.
LocalCLIStreamRunner::~LocalCLIStreamRunner() {
  stop();
  if (reader_.joinable()) reader_.join();
  closeFd(wakeWrite_);
}

// Called by the reader thread and, for a launch failure, by start. Being queued, it never emits
// from inside start, and Qt drops the call if the object is destroyed first.
void LocalCLIStreamRunner::deliver(LocalCLIStreamOutcome outcome) {
  QMetaObject::invokeMethod(
      this,
      [this, outcome = std::move(outcome)] {
        running_ = false;
        // What the reader queued last goes out before the outcome.
        deliverLines();
        // Tested after deliverLines, since a slot that receives those last lines may call stop. A
        // cancelled run passes this test and reports its outcome.
        if (reported_ || stopRequested_) return;
        reported_ = true;
        Q_EMIT finished(outcome);
      },
      Qt::QueuedConnection);
}

LocalCLIStreamRunner::Queued LocalCLIStreamRunner::queueLines(QStringList texts, qint64 bytes, bool force) {
  const mivo_base::MutexLock lock(queueMutex_);
  queued_ += std::move(texts);
  queuedBytes_ += bytes;
  const bool full = queuedBytes_ >= kMaximumQueuedBytes;
  // Tells deliverLines that the reader is waiting for room and needs a wake.
  readerPaused_ = full;
  // A delivery already posted will take these texts along, so no second one is posted.
  if (queued_.isEmpty() || deliveryPosted_) return {kDeliverySpacing, queuedBytes_, full};
  // If the last delivery was 5 ms ago, the texts stay queued and the caller learns that 11 ms
  // remain. The remainder is rounded up so that its poll does not end just short of the due time.
  const auto due = lastDelivery_ + kDeliverySpacing;
  const auto now = Clock::now();
  if (!force && now < due)
    return {std::chrono::ceil<std::chrono::milliseconds>(due - now), queuedBytes_, full};
  deliveryPosted_ = true;
  QMetaObject::invokeMethod(this, &LocalCLIStreamRunner::deliverLines, Qt::QueuedConnection);
  return {kDeliverySpacing, queuedBytes_, full};
}

void LocalCLIStreamRunner::noteHeld(qint64 bytes) {
  const mivo_base::MutexLock lock(queueMutex_);
  // The load and the store are separate steps; the lock also keeps queuedBytes_ steady while it is
  // added in.
  peakHeldBytes_ = std::max(peakHeldBytes_.load(), queuedBytes_ + bytes);
}

void LocalCLIStreamRunner::deliverLines() {
  QStringList texts;
  bool paused = false;
  {
    const mivo_base::MutexLock lock(queueMutex_);
    // Taken under the lock but emitted after it is released: a slot may run long, and the reader
    // needs the lock to go on queueing.
    texts.swap(queued_);
    queuedBytes_ = 0;
    paused = std::exchange(readerPaused_, false);
    deliveryPosted_ = false;
    lastDelivery_ = Clock::now();
  }
  // The reader waits for room: it reads on now rather than at its next poll.
  if (paused) wake();
  // The queue is already emptied here, so texts of a stopped or cancelled run are discarded. It
  // can also be empty because deliver flushed it ahead of a posted call.
  if (texts.isEmpty() || stopRequested_ || cancelRequested_ || reported_) return;
  Q_EMIT lines(texts);
}

void LocalCLIStreamRunner::wake() {
  if (wakeWrite_ < 0) return;
  // An eventfd adds up what is written, so several wakes before the reader's next read count as
  // one.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_, &one, sizeof one);
}

void LocalCLIStreamRunner::start(LocalCLIStreamRequest request) {
  if (running_ || reader_.joinable()) return;  // one run per runner
  running_ = true;
  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  auto launchFailed = [&](int code) {
    // Ends still at -1 are skipped, so this serves a failure at any step from the first pipe to
    // the spawn. The error code was copied before these closes could change errno.
    for (int* fd : {&out[0], &out[1], &err[0], &err[1], &in[0], &in[1]}) closeFd(*fd);
    deliver({LocalCLIStreamOutcome::Kind::launchFailed,
             QStringLiteral("Could not launch %1: %2")
                 .arg(request.executable,
                      QString::fromLocal8Bit(std::generic_category().message(code).c_str()))});
  };
  // Close-on-exec keeps the pipe ends out of other processes spawned meanwhile, where a stray
  // write end would hold back the end of file. The copies made by dup2 for the child lack the flag
  // and survive its exec.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      (request.input && ::pipe2(in, O_CLOEXEC) != 0))
    return launchFailed(errno);
  wakeWrite_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeWrite_ < 0) return launchFailed(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (request.input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  const QByteArray directory = request.workingDirectory.toLocal8Bit();
  if (!directory.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, so the whole tree can be stopped
  // A child inherits the blocked signals of the spawning thread, and ignored signals stay ignored
  // across exec. The empty mask and the default actions below let SIGTERM reach a tool that sets
  // up no handling of its own.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<QByteArray> argumentBytes{request.executable.toLocal8Bit()};
  for (const QString& argument : request.arguments) argumentBytes.push_back(argument.toLocal8Bit());
  std::vector<char*> argv;
  argv.reserve(argumentBytes.size() + 1);
  // These point into argumentBytes, which must stay alive and unchanged until posix_spawn returns;
  // envp depends on environmentBytes in the same way.
  for (QByteArray& argument : argumentBytes) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> environmentBytes;
  for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
    environmentBytes.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
  std::vector<char*> envp;
  envp.reserve(environmentBytes.size() + 1);
  for (QByteArray& entry : environmentBytes) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and it does not search PATH.
  const int spawned =
      posix_spawn(&pid, argumentBytes.front().constData(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return launchFailed(spawned);
  pid_ = pid;
  // The parent gives up the child's ends: while it held a write end itself, reading the other end
  // would never report end of file.
  closeFd(out[1]);
  closeFd(err[1]);
  closeFd(in[0]);
  // drain relies on EAGAIN to learn that a pipe is empty. The flag is set on the parent's ends
  // only, so the child's standard streams still block as usual.
  for (int fd : {out[0], err[0], in[1]})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // From here the reader owns the three pipe ends and closes them; wakeWrite_ stays with the
  // runner, which closes it after the join.
  reader_ = std::thread(&LocalCLIStreamRunner::readLoop, this, std::move(request), out[0], err[0], in[1],
                        wakeWrite_);
}

void LocalCLIStreamRunner::stop() {
  if (stopRequested_.exchange(true)) return;
  wake();
}

void LocalCLIStreamRunner::cancel() {
  // A cancel after a stop adds nothing, but a stop after a cancel still takes effect and
  // suppresses the outcome.
  if (cancelRequested_.exchange(true) || stopRequested_) return;
  wake();
}

void LocalCLIStreamRunner::stopAndWait() {
  // Set before stop wakes the reader, so the pass that follows already uses the short grace.
  hurry_ = true;
  stop();
  if (reader_.joinable()) reader_.join();
}

void LocalCLIStreamRunner::readLoop(LocalCLIStreamRequest request, int out, int err, int in, int wake) {
  const pid_t pid = static_cast<pid_t>(pid_);
  const auto deadline = Clock::now() + request.timeLimit;
  const auto& limits = request.limits;
  QByteArray pending;  // standard output after the last line feed
  QByteArray errors;
  qint64 outBytes = 0, errBytes = 0;
  const QByteArray input = request.input.value_or(QByteArray());
  qsizetype written = 0;
  std::optional<LocalCLIStreamOutcome::Kind> failure;
  std::optional<Clock::time_point> terminatedAt;
  bool killed = false;
  bool exited = false;
  int status = 0;
  // Without data to send, closing at once gives the child end of file on its standard input.
  if (in >= 0 && input.isEmpty()) closeFd(in);

  auto terminate = [&] {
    // terminatedAt is both the mark that SIGTERM was sent and the start of the kill grace, so a
    // later call must not move it.
    if (terminatedAt) return;
    ::kill(-pid, SIGTERM);
    terminatedAt = Clock::now();
  };
  auto fail = [&](LocalCLIStreamOutcome::Kind kind) {
    // The first failure is the one reported: a run ended for too much output stays
    // outputLimitExceeded even if its deadline passes while the child shuts down.
    if (failure) return;
    failure = kind;
    closeFd(in);
    terminate();
  };
  QStringList fresh;  // lines read since they were last queued for the main thread
  qint64 freshBytes = 0;
  qint64 queuedBytes = 0;  // at most what the main thread has not taken yet, as last queued
  auto take = [&](const QByteArray& bytes) {
    std::optional<QString> text = utf8(bytes);
    // lineText runs only on text that decoded; a line that did not, or that it maps to none, is
    // dropped without ending the run.
    if (text && request.lineText) text = request.lineText(*text);
    if (!text) return;
    freshBytes += heldBytes(*text);
    fresh.push_back(std::move(*text));
  };
  auto takeOutput = [&](const QByteArray& chunk) {
    if (failure) return;
    outBytes += chunk.size();
    // Checked before the chunk is added, so no line of the chunk that crosses the cap is taken.
    if (outBytes > limits.maximumStdoutBytes) return fail(LocalCLIStreamOutcome::Kind::outputLimitExceeded);
    pending += chunk;
    bool tooLong = false;
    qsizetype start = 0;
    // With "ab" pending and "c\nde\nf" arriving, this takes "abc" and "de" and leaves "f" for the
    // next chunk.
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
      const qsizetype length = end - start;
      // Stays set once a line is too long: lines before it are kept, those after it in the chunk
      // are not.
      tooLong = tooLong || length > limits.maximumLineBytes;
      if (!tooLong) take(QByteArray(pending.constData() + start, length));
      start = end + 1;
    }
    // Noted before the remove, while pending still holds the bytes of lines already copied to
    // fresh, so the peak includes both.
    noteHeld(pending.size() + freshBytes);
    pending.remove(0, start);
    // The unfinished rest is measured as well, so output without line feeds cannot grow pending up
    // to the much larger total cap.
    if (tooLong || pending.size() > limits.maximumLineBytes)
      return fail(LocalCLIStreamOutcome::Kind::outputLimitExceeded);
  };
  // Standard output is read while the texts not yet taken leave room; once the run has failed
  // what it writes is dropped, so it is read all the time.
  auto roomForOutput = [&] { return failure || queuedBytes + freshBytes < kMaximumQueuedBytes; };
  auto always = [] { return true; };
  auto queue = [&](bool force) {
    const Queued queued = queueLines(std::exchange(fresh, {}), std::exchange(freshBytes, 0), force);
    // Refreshed only here. The main thread may empty the queue in between, so an outdated value
    // can only make the reader wait longer, not read too much.
    queuedBytes = queued.bytes;
    return queued;
  };
  auto takeErrors = [&](const QByteArray& chunk) {
    if (failure) return;
    errBytes += chunk.size();
    if (errBytes > limits.maximumStderrBytes) return fail(LocalCLIStreamOutcome::Kind::outputLimitExceeded);
    errors += chunk;
  };
  // Reads what the descriptor has now while `room` allows, at most `budget` bytes (what is read
  // is taken from it), so that a tool that writes as fast as it is read still lets the loop see
  // its deadlines.
  enum class Drained { open, paused, ended };
  auto drain = [](int fd, const std::function<void(const QByteArray&)>& take, qint64& budget,
                  const std::function<bool()>& room) {
    char buffer[kReadBytes];
    while (budget > 0) {
      if (!room()) return Drained::paused;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        take(QByteArray(buffer, n));
        budget -= n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // End of file and a hard error both end the descriptor; EAGAIN just means the pipe is empty
      // for now.
      return n == 0 || (n < 0 && errno != EAGAIN) ? Drained::ended : Drained::open;
    }
    return Drained::open;
  };

  bool outOpen = true, errOpen = true;
  while (true) {
    // WNOHANG keeps the loop turning while the child lives. No descriptor signals its end, so the
    // short poll below bounds how late it is noticed.
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited) {
      // What the tool wrote before it ended is in the pipes, up to the caps (and one read past
      // them), taken as the main thread makes room; descendants that kept them open are not
      // waited for.
      qint64 rest = limits.maximumStdoutBytes + kReadBytes;
      while (outOpen && !stopRequested_ && !cancelRequested_) {
        const Drained drained = drain(out, takeOutput, rest, roomForOutput);
        outOpen = drained != Drained::ended;
        // Only a pause for room is worth another round; otherwise the pipe is empty or ended, or
        // the allowance is used up.
        if (drained != Drained::paused) break;
        // Forced, because the reader cannot go on until the main thread takes the texts. If they
        // were taken meanwhile, the queue is not full and reading resumes without a wait.
        if (queue(true).full) {
          pollfd woken{wake, POLLIN, 0};
          if (::poll(&woken, 1, kPollMs) > 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(wake, &count, sizeof count);
          }
        }
      }
      rest = limits.maximumStderrBytes + kReadBytes;
      if (errOpen) drain(err, takeErrors, rest, always);
      break;
    }
    if (stopRequested_ || cancelRequested_) fail(LocalCLIStreamOutcome::Kind::stopped);
    const auto now = Clock::now();
    if (!failure && now >= deadline) fail(LocalCLIStreamOutcome::Kind::timeout);
    // Worked out anew on each pass, so a hurry_ set during the grace shortens it: with the
    // defaults, from 1000 ms to 200 ms after SIGTERM.
    if (terminatedAt && !killed && now >= *terminatedAt + (hurry_ ? kQuitGrace : request.killGrace)) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    // The lines read so far go to the main thread at most once a frame; the wait below ends when
    // the next delivery is due. While the main thread has not taken enough of them, standard
    // output stays in the pipe.
    const Queued queued = queue(false);
    // Usually the 16 ms of kDeliverySpacing; a batch held back with 5 ms to go makes it 5.
    const int wait = static_cast<int>(std::min<qint64>(kPollMs, queued.untilDelivery.count()));
    const bool reading = outOpen && roomForOutput();
    std::vector<pollfd> fds;
    // Without room the descriptor is left out, as a pipe with unread data would end each poll at
    // once. The wake from deliverLines brings it back.
    if (reading) fds.push_back({out, POLLIN, 0});
    if (errOpen) fds.push_back({err, POLLIN, 0});
    if (in >= 0) fds.push_back({in, POLLOUT, 0});
    fds.push_back({wake, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), std::max(1, wait));
    if (ready <= 0) continue;
    for (const pollfd& fd : fds) {
      // Any event counts, a hang-up included: the drain then reads what is left and finds the end.
      if (fd.revents == 0) continue;
      qint64 turn = kDrainTurnBytes;
      if (fd.fd == out) {
        outOpen = drain(out, takeOutput, turn, roomForOutput) != Drained::ended;
      } else if (fd.fd == err) {
        errOpen = drain(err, takeErrors, turn, always) != Drained::ended;
      } else if (fd.fd == in) {
        // The pipe may take only part of the input, so written marks where the next turn goes on.
        // If a drain earlier in this round failed the run, in is already -1 and its entry matches
        // no branch.
        const ssize_t n =
            writeQuietly(in, input.constData() + written, static_cast<size_t>(input.size() - written));
        if (n > 0) written += n;
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size()) closeFd(in);
      } else if (fd.fd == wake) {
        // Reading resets the counter; left as it is, it would end each later poll at once. The
        // flags behind the wake are looked at on the next pass.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(wake, &count, sizeof count);
      }
    }
  }
  closeFd(out);
  closeFd(err);
  closeFd(in);

  using Kind = LocalCLIStreamOutcome::Kind;
  // A last line without a line feed still counts, but not after a failure, when it may be cut off
  // anywhere.
  if (!failure && !pending.isEmpty()) take(pending);
  // The outcome's delivery emits what is still queued first.
  noteHeld(freshBytes);
  {
    const mivo_base::MutexLock lock(queueMutex_);
    queued_ += std::exchange(fresh, {});
    queuedBytes_ += freshBytes;
  }
  // Goes before the exit status, so a child ended by the runner's own SIGTERM is not reported as a
  // non-zero exit.
  if (failure) return deliver({*failure, {}});
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return deliver({Kind::exited, {}});
  // Death by a signal the runner did not send ends up here too. Standard error that does not
  // decode gives an empty text.
  deliver({Kind::nonZeroExit, utf8(errors).value_or(QString())});
}

}  // namespace mivo
