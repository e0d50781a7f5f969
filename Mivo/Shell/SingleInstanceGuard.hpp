// SingleInstanceGuard: one running copy of the application per user. The first instance takes
// a lock file in the user's private runtime folder (0700) and writes its process id beside
// it; a later instance finds the lock held by a live process and is refused. A lock left by a
// crashed instance (its owner gone, a zombie, or its pid reused by another program) is broken.
// The refused instance hands its activation, or an address it was started with, to the running
// one over a local socket in the same folder (InstanceActivationChannel), as it does a command
// line's request (an intent), whose one-line answer it waits for. The owner is the process
// holding the lock file's native lock: a file nobody holds is taken over at once, whatever pid it
// names (where the file system has no native locks, the pid decides). An owner that neither takes
// the request nor lets go of the lock for a while (a killed instance still dying, a hung one) is
// not deferred to: its lock is broken and the new start runs. Main thread only.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace mivo {

class SingleInstanceGuard {
 public:
  // `directory`: the folder of the lock, pid and socket files; the user's runtime folder when
  // empty. The folder is created owner-only when missing.
  explicit SingleInstanceGuard(QString directory = {});
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True: this process may run (it holds the lock, or no lock could be made). False: another
  // live instance holds it.
  bool acquire();
  // acquire(), and when another instance holds the lock, `handOver` (true once the running
  // instance took the request) tried until it succeeds, the lock comes free or `patienceMs`
  // passed; then the silent owner's lock is broken. True: this process runs.
  static constexpr int kHandOverPatienceMs = 6000;
  bool acquireOrHandOver(const std::function<bool()>& handOver, int patienceMs = kHandOverPatienceMs);
  // Releases the lock and deletes the pid file; nothing when the lock is not held. Also done by
  // the destructor.
  void release();
  bool holdsLock() const { return held_ != nullptr; }

  QString lockPath() const;
  QString pidPath() const;
  QString socketPath() const;

  static QString defaultDirectory();
  // The pid file's number: optional sign and digits, trimmed; none for anything else.
  static std::optional<qint32> readPid(const QString& path);
  // False for a pid that names no process or a zombie.
  static bool isProcessAlive(qint64 pid);

 private:
  // taken: the lock was free; recovered: a lock file nobody held any more was replaced.
  enum class Attempt { taken, recovered, held, unguarded };
  Attempt attempt();
  // Whether this process runs after an attempt with `result`, with the console line of a lock
  // taken over or not made; false for a lock held.
  static bool runs(Attempt result);
  bool take(std::unique_ptr<QLockFile> lock);
  QString directory_;
  std::unique_ptr<QLockFile> held_;
};

// The running instance listens for activation requests of refused instances; a refused
// instance sends its request and leaves.
class InstanceActivationChannel : public QObject {
  Q_OBJECT
 public:
  explicit InstanceActivationChannel(QString socketPath, QObject* parent = nullptr);
  // Starts listening (the primary instance). Removes a socket file left by a crash first.
  bool listen();
  // Stops listening and removes the socket file.
  void close() { server_.close(); }
  // Asks the primary instance to activate; true when the request was delivered.
  static bool requestActivation(const QString& socketPath, int timeoutMs = 1000);
  // Hands an address (a sign-in callback the desktop opened with a second start) to the
  // primary instance; true when it was delivered.
  static bool requestOpenURL(const QString& socketPath, const QUrl& url, int timeoutMs = 1000);
  // Hands one request line (no line feed in it) to the primary instance and returns its one-line
  // answer; none when nothing answered within `timeoutMs`.
  static std::optional<QByteArray> requestIntent(const QString& socketPath, const QByteArray& request,
                                                 int timeoutMs);
  // Answers the requests of requestIntent: the handler gets the request and a reply function that
  // writes the answer (no line feed in it) to the asker, when it still waits.
  using IntentHandler = std::function<void(QByteArray request, std::function<void(QByteArray)> reply)>;
  void setIntentHandler(IntentHandler handler) { intentHandler_ = std::move(handler); }

 Q_SIGNALS:
  void activationRequested();
  void openURLRequested(const QUrl& url);

 private:
  QString path_;
  QLocalServer server_;
  IntentHandler intentHandler_;
};

}  // namespace mivo
