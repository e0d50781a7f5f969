/*
 * Keeps backup files as plain files below a chosen folder. The public coroutines only wrap their
 * blocking counterparts and run them on the thread pool, so slow disks do not hold up the caller.
 * Each operation on a single file first checks the name and then that the folder is there, before
 * it touches the disk. The root, the display name and the pool are set at construction and only
 * read afterwards, so the pool work needs no lock.
 */
#include "SelfHost/Backup/LocalFolderBackupSink.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Data/OffMain.hpp"

namespace mivo {

// Cleaning drops a trailing slash, which would otherwise leave the last part empty:
// "/media/disk/Backups/" shows as "Backups". The file system root has no last part and shows as
// "/".
LocalFolderBackupSink::LocalFolderBackupSink(QString root, QThreadPool& pool)
    : root_(QDir::cleanPath(std::move(root))), pool_(pool) {
  const QString last = QFileInfo(root_).fileName();
  displayName_ = last.isEmpty() ? root_ : last;
}

// Returns null when no folder has been saved, so callers must test the result.
std::unique_ptr<LocalFolderBackupSink> LocalFolderBackupSink::fromSavedFolder(UserDefaults& defaults,
                                                                              QThreadPool& pool) {
  const auto folder = defaults.string(QString::fromLatin1(kLocalFolderKey));
  if (!folder || folder->isEmpty()) return nullptr;
  return std::make_unique<LocalFolderBackupSink>(*folder, pool);
}

void LocalFolderBackupSink::saveFolder(UserDefaults& defaults, const QString& folder) {
  defaults.setString(QString::fromLatin1(kLocalFolderKey), QDir::cleanPath(folder));
}

// The name check comes first because the result of backupFilePath is dereferenced without another
// test.
QString LocalFolderBackupSink::pathFor(const QString& name) const {
  if (!isBackupSetName(name)) throw BackupSinkError::unsafeName(name);
  return *backupFilePath(name, root_);
}

// Separates an unplugged drive or a deleted folder from an ordinary read or write error, so the
// user is told to reconnect it.
void LocalFolderBackupSink::requireFolder() const {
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

// Copies to a temporary file and then renames it, so an interrupted copy never stands under the
// real name.
void LocalFolderBackupSink::uploadNow(const QString& name, const QString& sourcePath) const {
  const QString target = pathFor(name);
  // Must come before mkpath, which would otherwise create the missing root itself, for instance at
  // the path of an unmounted drive.
  requireFolder();
  const QString parent = QFileInfo(target).absolutePath();
  if (!QDir().mkpath(parent))
    throw BackupSinkError::transport(QStringLiteral("Could not write ") + name +
                                     QStringLiteral(": could not create the folder ") + parent);
  // Placed in the target's own folder because rename works only within one file system. The random
  // part keeps parallel uploads apart.
  const QString temp =
      parent + QStringLiteral("/.mivo-tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  QFile::remove(temp);
  QFile source(sourcePath);
  // Always throws, after removing the partial copy. The reason is built before the call, so the
  // removal cannot change errno first.
  auto fail = [&](const QString& why) {
    QFile::remove(temp);
    throw BackupSinkError::transport(QStringLiteral("Could not write ") + name + QStringLiteral(": ") + why);
  };
  if (!source.copy(temp)) fail(source.errorString());
  // rename(2) replaces the target in one step.
  if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
    fail(QString::fromLocal8Bit(std::strerror(errno)));
}

void LocalFolderBackupSink::downloadNow(const QString& name, const QString& destinationPath) const {
  const QString stored = pathFor(name);
  requireFolder();
  if (!QFileInfo::exists(stored)) throw BackupSinkError::notFound(name);
  // QFile::copy refuses to overwrite, so an existing destination has to go first. This happens
  // only once the stored file is known to exist.
  if (QFileInfo::exists(destinationPath) && !QFile::remove(destinationPath))
    throw BackupSinkError::transport(QStringLiteral("Could not replace ") + destinationPath);
  QFile file(stored);
  if (!file.copy(destinationPath))
    throw BackupSinkError::transport(QStringLiteral("Could not read ") + name + QStringLiteral(": ") +
                                     file.errorString());
}

// A file that is already gone counts as deleted. Folders left empty stay in place.
void LocalFolderBackupSink::removeNow(const QString& name) const {
  const QString stored = pathFor(name);
  requireFolder();
  if (QFileInfo(stored).exists() && !QFile::remove(stored))
    throw BackupSinkError::transport(QStringLiteral("Could not delete ") + name);
}

QCoro::Task<std::vector<BackupSinkEntry>> LocalFolderBackupSink::list() {
  // The work uses this object on a pool thread, so the sink must stay alive until the task has
  // finished.
  auto work1 = [this] { return listNow(); };
  co_return co_await offMain(pool_, std::move(work1));
}

QCoro::Task<void> LocalFolderBackupSink::upload(QString name, QString sourcePath) {
  // The strings are captured by copy, so the work does not depend on the caller's variables.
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

}  // namespace mivo
