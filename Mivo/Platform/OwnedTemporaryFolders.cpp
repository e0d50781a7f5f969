/*
 * Makes folders locked with flock and removes those whose lock is free. The lock belongs to the
 * open descriptor and not to the path, so it survives the rename from the hidden name to the final
 * one. OwnedFolders keeps the descriptors open, while removeLeftOverFolders tries for the same
 * lock without waiting and skips a folder when it is refused.
 */
#include "Platform/OwnedTemporaryFolders.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace mivo {

namespace {

// Reads errno, so no call that may change it can come between the failure and this one.
[[noreturn]] void failWithErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int openFolder(const QByteArray& path) {
  // O_CLOEXEC keeps a program started by this process from inheriting the descriptor, which would
  // hold the lock after the maker ended.
  return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool FolderLock::folderGone() const {
  struct stat info{};
  // The open descriptor still reaches a deleted folder, whose link count is then 0. An object
  // without a descriptor counts as gone too.
  return !fd_ || ::fstat(fd_.get(), &info) != 0 || info.st_nlink == 0;
}

FolderLock makeOwnedFolder(const QString& parent, const QString& name) {
  const QDir dir(parent);
  const QByteArray hidden = QFile::encodeName(dir.filePath(QLatin1Char('.') + name));
  const QByteArray path = QFile::encodeName(dir.filePath(name));
  // A name that is taken fails rather than being reused.
  if (::mkdir(hidden.constData(), 0700) != 0) failWithErrno("mkdir");
  mivo_base::UniqueFd fd(openFolder(hidden));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Closing and rmdir may overwrite errno, so the cause is saved and put back before throwing.
    const int error = errno;
    fd.reset();
    ::rmdir(hidden.constData());
    errno = error;
    failWithErrno("flock");
  }
  FolderLock lock(std::move(fd));
  struct stat existing{};
  // rename would silently replace an empty folder of that name, so a taken name is looked for
  // first. lstat also sees a dangling link.
  if (::lstat(path.constData(), &existing) == 0) {
    ::rmdir(hidden.constData());
    errno = EEXIST;
    failWithErrno("rename");
  }
  if (::rename(hidden.constData(), path.constData()) != 0) {
    const int error = errno;
    ::rmdir(hidden.constData());
    errno = error;
    failWithErrno("rename");
  }
  return lock;
}

QString OwnedFolders::make(const QString& parent, const QString& prefix) {
  const QString name = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  FolderLock lock = makeOwnedFolder(parent, name);
  const QString path = QDir(parent).filePath(name);
  const mivo_base::MutexLock guard(mutex_);
  // The owner does not report removals, so locks of vanished folders are let go here, at the next
  // make.
  std::erase_if(locks_, [](const auto& entry) { return entry.second.folderGone(); });
  locks_.emplace(path, std::move(lock));
  return path;
}

int removeLeftOverFolders(const QString& parent, const QStringList& prefixes) {
  const QDir dir(parent);
  int removed = 0;
  // Without QDir::Hidden the listing leaves out dot names, and so the folders that are not yet
  // renamed.
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    if (!std::any_of(prefixes.cbegin(), prefixes.cend(),
                     [&name](const QString& p) { return name.startsWith(p); }))
      continue;
    const QString path = dir.filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info{};
    // lstat does not follow links, so a link that has taken the folder's place is skipped.
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    // Closed at the end of each pass, which releases the lock whether or not the removal
    // succeeded.
    const mivo_base::UniqueFd fd(openFolder(encoded));
    if (!fd) continue;
    // A lock still held: its maker runs. Ours now, it stays held while the folder goes.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && QDir(path).removeRecursively()) ++removed;
  }
  return removed;
}

}  // namespace mivo
