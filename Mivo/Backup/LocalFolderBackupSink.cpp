/*
 * Keeps a backup set as plain files below one root folder. The *Now methods do the blocking work,
 * and the coroutines at the end run them on the pool through offMain. Methods that take a name
 * first turn it into a path with pathFor, then check with requireFolder that the root is there.
 * uploadNow notes each placed file in uploaded_, under uploadedMutex_; flushNow takes that list
 * over and syncs it, so an upload is meant to survive a power loss only once a flush has
 * succeeded.
 */
#include "Backup/LocalFolderBackupSink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "Data/OffMain.hpp"
#include "mivo_base/unique_fd.hpp"

namespace mivo {

namespace {

// Reads errno, so it must be called straight after the failing call, before another one can change
// it.
QString lastError() { return QString::fromLocal8Bit(std::generic_category().message(errno).c_str()); }

// Copies `from` to a new file `to` (which must not exist) with the source's permissions; the
// kernel moves the bytes (copy_file_range), read and write where it cannot. No sync: the caller
// decides when the copy must be durable. Gives the failure's text, empty on success.
QString copyFile(const QString& from, const QString& to) {
  mivo_base::UniqueFd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
  struct stat info{};
  if (in.get() < 0 || ::fstat(in.get(), &info) != 0) return lastError();
  // O_EXCL makes an existing target an error, which is why downloadNow removes the old file first.
  // The copy stays 0600 until it is complete.
  mivo_base::UniqueFd out(
      ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return lastError();
  bool kernelCopy = true;
  for (;;) {
    ssize_t moved = 0;
    if (kernelCopy) {
      // Null offsets make the call use and advance the descriptors' own positions, so a later
      // switch to read and write goes on where this stopped.
      moved = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
      if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernelCopy = false;  // another file system, or none that copies in the kernel
        continue;
      }
    } else {
      char buffer[1 << 16];
      moved = ::read(in.get(), buffer, sizeof buffer);
      // write may take fewer bytes than offered: with 65536 read and 40000 written, the next call
      // offers the remaining 25536. EINTR leaves `at` as it is and tries again.
      for (ssize_t at = 0; moved > 0 && at < moved;) {
        const ssize_t written = ::write(out.get(), buffer + at, static_cast<std::size_t>(moved - at));
        if (written < 0 && errno != EINTR) return lastError();
        if (written > 0) at += written;
      }
    }
    if (moved == 0) break;
    if (moved < 0 && errno != EINTR) return lastError();
  }
  // The mask drops the file type: 0100644 gives 0644. close is checked because some file systems
  // report a failed write only there; release gives up ownership first, so the descriptor is not
  // closed twice.
  if (::fchmod(out.get(), info.st_mode & 07777) != 0 || ::close(out.release()) != 0) return lastError();
  return {};
}

}  // namespace

LocalFolderBackupSink::LocalFolderBackupSink(const QString& root, QThreadPool& pool)
    : root_(QDir::cleanPath(root)), pool_(pool) {
  // A root of "/media/disk/" is shown as "disk"; "/" has no last part and is shown whole.
  const QString last = QFileInfo(root_).fileName();
  displayName_ = last.isEmpty() ? root_ : last;
}

std::unique_ptr<LocalFolderBackupSink> LocalFolderBackupSink::fromSavedFolder(UserDefaults& defaults,
                                                                              QThreadPool& pool) {
  // Only the setting is checked here. A saved folder that is unplugged still gives a sink, whose
  // operations then fail in requireFolder.
  const auto folder = defaults.string(QString::fromLatin1(kLocalFolderKey));
  if (!folder || folder->isEmpty()) return nullptr;
  return std::make_unique<LocalFolderBackupSink>(*folder, pool);
}

void LocalFolderBackupSink::saveFolder(UserDefaults& defaults, const QString& folder) {
  defaults.setString(QString::fromLatin1(kLocalFolderKey), QDir::cleanPath(folder));
}

QString LocalFolderBackupSink::pathFor(const QString& name) const {
  // A name must belong to the set's layout as well as stay below the root, so "photo.jpg" is
  // refused like "../x".
  const std::optional<QString> path = isBackupSetName(name) ? backupFilePath(name, root_) : std::nullopt;
  if (!path) throw BackupSinkError::unsafeName(name);
  return *path;
}

void LocalFolderBackupSink::requireFolder() const {
  // Without this check, mkpath in uploadNow would create a missing root, for example at the empty
  // mount point of an unplugged drive.
  const QFileInfo info(root_);
  if (!info.exists() || !info.isDir())
    throw BackupSinkError::accountUnavailable(QStringLiteral("The backup folder \u201C") + displayName_ +
                                              QStringLiteral("\u201D isn\u2019t available. Reconnect the "
                                                             "drive, or pick another folder."));
}

std::vector<BackupSinkEntry> LocalFolderBackupSink::listNow() const {
  requireFolder();
  return localBackupEntries(root_);
}

void LocalFolderBackupSink::uploadNow(const QString& name, const QString& sourcePath) const {
  const QString target = pathFor(name);
  requireFolder();
  const QString parent = QFileInfo(target).absolutePath();
  if (!QDir().mkpath(parent))
    throw BackupSinkError::transport(QStringLiteral("Could not write ") + name +
                                     QStringLiteral(": could not create the folder ") + parent);
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // The UUID keeps parallel uploads of one name apart.
  const QString temp =
      parent + QStringLiteral("/.mivo-tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  auto fail = [&](const QString& why) {
    QFile::remove(temp);
    throw BackupSinkError::transport(QStringLiteral("Could not write ") + name + QStringLiteral(": ") + why);
  };
  if (const QString failure = copyFile(sourcePath, temp); !failure.isEmpty()) fail(failure);
  // rename(2) replaces the target in one step.
  if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
    fail(lastError());
  // Noted only after the rename, so a failed upload leaves nothing to flush.
  const mivo_base::MutexLock lock(uploadedMutex_);
  uploaded_.push_back(target);
}

void LocalFolderBackupSink::downloadNow(const QString& name, const QString& destinationPath) const {
  const QString stored = pathFor(name);
  requireFolder();
  if (!QFileInfo::exists(stored)) throw BackupSinkError::notFound(name);
  if (QFileInfo::exists(destinationPath) && !QFile::remove(destinationPath))
    throw BackupSinkError::transport(QStringLiteral("Could not replace ") + destinationPath);
  // A failed copy may have left part of the file, which must not pass for a finished download.
  if (const QString failure = copyFile(stored, destinationPath); !failure.isEmpty()) {
    QFile::remove(destinationPath);
    throw BackupSinkError::transport(QStringLiteral("Could not read ") + name + QStringLiteral(": ") +
                                     failure);
  }
}

void LocalFolderBackupSink::removeNow(const QString& name) const {
  const QString stored = pathFor(name);
  requireFolder();
  // A file that is already gone counts as removed.
  if (QFileInfo(stored).exists() && !QFile::remove(stored))
    throw BackupSinkError::transport(QStringLiteral("Could not delete ") + name);
}

void LocalFolderBackupSink::flushNow() const {
  requireFolder();
  std::vector<QString> uploaded;
  {
    // The list is taken in one swap, so uploads can go on during the slow syncs; what they add
    // waits for the next flush.
    const mivo_base::MutexLock lock(uploadedMutex_);
    uploaded.swap(uploaded_);
  }
  const auto fail = [&](const QString& why) {
    // Still to be made durable by the next flush.
    const mivo_base::MutexLock lock(uploadedMutex_);
    uploaded_.insert(uploaded_.end(), uploaded.begin(), uploaded.end());
    throw BackupSinkError::transport(QStringLiteral("Could not write to the backup folder \u201C") +
                                     displayName_ + QStringLiteral("\u201D: ") + why);
  };
  // Past this many files one sync of the file system costs less than a sync of each.
  constexpr std::size_t kFewFiles = 32;
  // 32 entries are still synced one by one; 33 go to syncfs, which covers the file system that
  // holds the root.
  if (uploaded.size() > kFewFiles) {
    mivo_base::UniqueFd folder(
        ::open(QFile::encodeName(root_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::syncfs(folder.get()) != 0) fail(lastError());
    return;
  }
  // Each file, then each folder that holds one (its new name is an entry there). A file removed
  // since has nothing left to keep.
  QStringList folders;
  for (const QString& path : uploaded) {
    mivo_base::UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 && errno == ENOENT) continue;
    if (file.get() < 0 || ::fsync(file.get()) != 0) fail(lastError());
    if (const QString parent = QFileInfo(path).absolutePath(); !folders.contains(parent))
      folders.append(parent);
  }
  for (const QString& path : folders) {
    mivo_base::UniqueFd folder(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) fail(lastError());
  }
}

QCoro::Task<std::vector<BackupSinkEntry>> LocalFolderBackupSink::list() {
  // The work uses `this` on a pool thread, so the sink must outlive the task.
  auto work1 = [this] { return listNow(); };
  co_return co_await offMain(pool_, std::move(work1));
}

QCoro::Task<void> LocalFolderBackupSink::upload(QString name, QString sourcePath) {
  auto work2 = [this, name, sourcePath] { uploadNow(name, sourcePath); };
  co_await offMain(pool_, std::move(work2));
}

QCoro::Task<void> LocalFolderBackupSink::download(QString name, QString destinationPath) {
  auto work3 = [this, name, destinationPath] { downloadNow(name, destinationPath); };
  co_await offMain(pool_, std::move(work3));
}

QCoro::Task<void> LocalFolderBackupSink::remove(QString name) {
  auto work4 = [this, name] { removeNow(name); };
  co_await offMain(pool_, std::move(work4));
}

QCoro::Task<void> LocalFolderBackupSink::flush() {
  auto work5 = [this] { flushNow(); };
  co_await offMain(pool_, std::move(work5));
}

}  // namespace mivo
