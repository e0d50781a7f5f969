#include "Shell/SingleInstanceGuard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <cerrno>

#include "Data/AppLog.hpp"
#include "mivo_base/unique_fd.hpp"

namespace mivo {

namespace {

constexpr const char* kLockName = "com.mivo.mac.primary-instance.lock";
constexpr const char* kPidName = "com.mivo.mac.primary-instance.pid";
constexpr const char* kSocketName = "com.mivo.mac.primary-instance.socket";
constexpr QByteArrayView kActivate = "activate\n";
// "open " and one percent-encoded address: a link the desktop handed a second start.
constexpr QByteArrayView kOpenPrefix = "open ";
// "intent " and one request line, answered with one line before the socket closes.
constexpr QByteArrayView kIntentPrefix = "intent ";
constexpr qint64 kLongestLine = 8192;

bool isZombie(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  // "pid (comm) S ...": the state follows the last closing parenthesis.
  const qsizetype close = line.lastIndexOf(')');
  return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z';
}

void ensureOwnerOnlyFolder(const QString& path) {
  QDir().mkpath(path);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

constexpr const char* kAlreadyRunning =
    "Another Mivo instance is already running; skipping Firebase startup.";

enum class Holder { nobody, someone, unknown };

// The owner of a lock file is the process that holds its native lock (QLockFile takes flock on
// the file it makes, and the kernel lets go of it when that process ends): a file whose lock
// nobody holds is left over, whatever pid it names (its owner dead, the pid since reused by any
// program, even another Mivo, or the file cut short). Such a file is removed, while its lock is
// held here, and only when it is still the file at `path`. `unknown`: the file system could not
// say (no native locks there).
Holder removeIfNobodyHolds(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const mivo_base::UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? Holder::nobody : Holder::unknown;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? Holder::someone : Holder::unknown;
  struct stat opened{};
  struct stat named{};
  if (::fstat(fd.get(), &opened) != 0) return Holder::unknown;
  if (::stat(name.constData(), &named) != 0) return errno == ENOENT ? Holder::nobody : Holder::unknown;
  // Replaced meanwhile by a start that broke it first: that file is its owner's, left alone.
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return Holder::nobody;
  return ::unlink(name.constData()) == 0 || errno == ENOENT ? Holder::nobody : Holder::unknown;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString directory)
    : directory_(directory.isEmpty() ? defaultDirectory() : std::move(directory)) {}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

QString SingleInstanceGuard::defaultDirectory() {
  // Qt checks $XDG_RUNTIME_DIR (owned by the user, 0700) and falls back to a private folder.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
      .filePath(QStringLiteral("Mivo"));
}

QString SingleInstanceGuard::lockPath() const { return QDir(directory_).filePath(QLatin1String(kLockName)); }
QString SingleInstanceGuard::pidPath() const { return QDir(directory_).filePath(QLatin1String(kPidName)); }
QString SingleInstanceGuard::socketPath() const {
  return QDir(directory_).filePath(QLatin1String(kSocketName));
}

bool SingleInstanceGuard::acquire() {
  if (runs(attempt())) return true;
  qCInfo(AppLog::shell, "%s", kAlreadyRunning);
  return false;
}

bool SingleInstanceGuard::runs(Attempt result) {
  switch (result) {
    case Attempt::taken:
      return true;
    case Attempt::recovered:
      qCInfo(AppLog::shell, "Took over the lock left by a Mivo instance that is no longer running.");
      return true;
    case Attempt::unguarded:
      qCWarning(AppLog::shell,
                "Could not create primary instance lock; continuing without duplicate launch guard.");
      return true;
    case Attempt::held:
      break;
  }
  return false;
}

bool SingleInstanceGuard::acquireOrHandOver(const std::function<bool()>& handOver, int patienceMs) {
  if (runs(attempt())) return true;
  QDeadlineTimer deadline(patienceMs);
  for (;;) {
    // Said only once the running instance took the request: until then none may be there.
    if (handOver()) {
      qCInfo(AppLog::shell, "%s", kAlreadyRunning);
      return false;
    }
    if (const Attempt next = attempt(); next != Attempt::held) return runs(next);
    if (deadline.hasExpired()) break;
    QThread::msleep(100);
  }
  // The owner answers nothing and keeps its lock: no instance is there to defer to.
  qCWarning(AppLog::shell, "The running Mivo instance does not answer; starting in its place.");
  // Its process still holds the file's lock, so the file is replaced rather than taken over.
  QFile::remove(lockPath());
  auto lock = std::make_unique<QLockFile>(lockPath());
  lock->setStaleLockTime(0);
  if (lock->tryLock(0)) return take(std::move(lock));
  return true;
}

SingleInstanceGuard::Attempt SingleInstanceGuard::attempt() {
  ensureOwnerOnlyFolder(directory_);
  if (!QFileInfo(directory_).isDir()) return Attempt::unguarded;
  auto lock = std::make_unique<QLockFile>(lockPath());
  // Staleness by process identity only (dead owner, or its pid now running another program).
  lock->setStaleLockTime(0);
  const bool leftOver = QFileInfo::exists(lockPath());
  if (lock->tryLock(0)) {
    take(std::move(lock));
    return leftOver ? Attempt::recovered : Attempt::taken;
  }
  if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError)
    return Attempt::unguarded;
  switch (removeIfNobodyHolds(lockPath())) {
    case Holder::nobody:
      if (!lock->tryLock(0)) return Attempt::held;  // another start made it first
      take(std::move(lock));
      return Attempt::recovered;
    case Holder::someone:
      return Attempt::held;
    case Holder::unknown:
      break;
  }
  // Without native locks, the pid the lock (or the pid file) names says whether its owner lives.
  qint64 owner = 0;
  QString host, app;
  const bool haveInfo = lock->getLockInfo(&owner, &host, &app);
  const auto recorded = readPid(pidPath());
  const qint64 pid = haveInfo ? owner : recorded.value_or(0);
  if (pid > 0 && !isProcessAlive(pid) && lock->removeStaleLockFile() && lock->tryLock(0)) {
    take(std::move(lock));
    return Attempt::recovered;
  }
  return Attempt::held;
}

bool SingleInstanceGuard::take(std::unique_ptr<QLockFile> lock) {
  held_ = std::move(lock);
  QSaveFile pid(pidPath());
  if (pid.open(QIODevice::WriteOnly)) {
    pid.write(QByteArray::number(QCoreApplication::applicationPid()));
    pid.commit();  // a failed write leaves the lock held
  }
  return true;
}

// Only the owner deletes the pid file: a refused instance leaves the running one's file alone.
void SingleInstanceGuard::release() {
  if (!held_) return;
  held_->unlock();
  held_.reset();
  QFile::remove(pidPath());
}

std::optional<qint32> SingleInstanceGuard::readPid(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromUtf8(file.readAll()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QStringView digits = (text.front() == u'+' || text.front() == u'-') ? QStringView(text).mid(1) : text;
  if (digits.isEmpty()) return std::nullopt;
  for (const QChar c : digits)
    if (c < u'0' || c > u'9') return std::nullopt;
  bool ok = false;
  const qint32 value = QStringView(text.front() == u'+' ? QStringView(text).mid(1) : text).toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

bool SingleInstanceGuard::isProcessAlive(qint64 pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return !isZombie(pid);
}

InstanceActivationChannel::InstanceActivationChannel(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      socket->setParent(this);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > kLongestLine) {
          socket->abort();
          return;
        }
        if (!socket->canReadLine()) return;
        const QByteArray line = socket->readLine();
        if (line == kActivate.toByteArray()) {
          Q_EMIT activationRequested();
        } else if (line.startsWith(kOpenPrefix.toByteArray()) && line.endsWith('\n')) {
          const QUrl url = QUrl::fromEncoded(line.mid(kOpenPrefix.size()).chopped(1), QUrl::StrictMode);
          if (url.isValid() && !url.isRelative()) Q_EMIT openURLRequested(url);
        } else if (line.startsWith(kIntentPrefix.toByteArray()) && line.endsWith('\n') && intentHandler_) {
          // The socket stays open until the answer is written; an asker gone meanwhile gets none.
          QPointer<QLocalSocket> asker(socket);
          intentHandler_(line.mid(kIntentPrefix.size()).chopped(1), [asker](QByteArray answer) {
            if (!asker) return;
            answer.replace('\n', ' ');
            asker->write(answer + '\n');
            asker->disconnectFromServer();
          });
          return;
        }
        socket->disconnectFromServer();
      });
    }
  });
}

bool InstanceActivationChannel::listen() {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path_);
  return server_.listen(path_);
}

bool InstanceActivationChannel::requestOpenURL(const QString& socketPath, const QUrl& url, int timeoutMs) {
  const QByteArray line = kOpenPrefix.toByteArray() + url.toEncoded() + '\n';
  if (!url.isValid() || line.size() > kLongestLine) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(line);
  const bool written = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return written;
}

std::optional<QByteArray> InstanceActivationChannel::requestIntent(const QString& socketPath,
                                                                   const QByteArray& request, int timeoutMs) {
  const QByteArray line = kIntentPrefix.toByteArray() + request + '\n';
  if (request.contains('\n') || line.size() > kLongestLine) return std::nullopt;
  QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return std::nullopt;
  socket.write(line);
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return std::nullopt;
  QByteArray answer;
  while (!answer.endsWith('\n')) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return std::nullopt;
    answer += socket.readAll();
  }
  return answer.left(answer.indexOf('\n'));
}

bool InstanceActivationChannel::requestActivation(const QString& socketPath, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivate.data(), kActivate.size());
  const bool written = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return written;
}

}  // namespace mivo
