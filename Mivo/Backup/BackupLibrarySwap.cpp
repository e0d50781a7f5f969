/*
 * Replaces a live folder by renaming whole folders, so contents are never copied and a failed step
 * can be answered with the reverse rename. swapInRestoredLibrary reports failures by throwing,
 * while installRestoredSet returns without a result. Both name the folder they set aside through
 * asideFolderFor; asideLibraries recognises names of that shape, and removeAsideLibrary deletes
 * only what that listing returns, so name format and pattern must change together.
 * takeRestoreLosses has to run before the swap, which moves the staging folder away.
 */
#include "Backup/BackupLibrarySwap.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "Backup/BackupTypes.hpp"

namespace mivo {

namespace {

// rename(2); the system's description on failure.
std::optional<QString> move(const QString& from, const QString& to) {
  // rename(2) does not cross file systems: a source on another volume fails here instead of being
  // copied.
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
    return std::nullopt;
  return QString::fromLocal8Bit(std::generic_category().message(errno).c_str());
}

// QFileInfo::exists follows links and is false for a dangling one; the second test makes such a
// name count as taken.
bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// A missing or unreadable file gives the same empty bytes as an empty one, so a caller comparing
// two files must test existence itself.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 folderBytes(const QString& path) {
  qint64 total = 0;
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    // A link's size() is that of its target, which takes no space in this folder.
    if (!info.isSymLink()) total += info.size();
  }
  return total;
}

}  // namespace

void swapInRestoredLibrary(const QString& libraryFolder, const QString& stagingPath, const QDateTime& now) {
  // cleanPath drops a trailing slash, which would leave fileName() empty: "/data/store/" gives the
  // parent "/data" and the name "store". It also lets the two paths be compared as strings.
  const QString library = QDir::cleanPath(QFileInfo(libraryFolder).absoluteFilePath());
  const QString staged = QDir::cleanPath(QFileInfo(stagingPath).absoluteFilePath());
  const QFileInfo stagedInfo(staged);
  if (!stagedInfo.exists() || !stagedInfo.isDir())
    throw BackupSinkError::transport(QStringLiteral("The restored library is missing at ") + stagingPath +
                                     QStringLiteral("."));
  if (staged == library)
    throw BackupSinkError::transport(
        QStringLiteral("The server restored in place; there is nothing to swap."));
  const QFileInfo libraryInfo(library);
  const QString parent = libraryInfo.absolutePath();
  const QString name = libraryInfo.fileName();
  const QString stamp = QLocale::c().toString(now.toUTC(), QStringLiteral("yyyyMMdd-HHmmss"));
  // The restored library first moves beside the live one. A staging folder on another volume thus
  // fails before the live library is touched, and one inside the library does not go aside with
  // it.
  const QString holding = parent + QLatin1Char('/') + name + QStringLiteral("-restore-") + stamp;
  const QString aside = asideFolderFor(library, now);

  // rename(2) would replace an empty folder of that name; refuse like a failed move instead.
  if (exists(holding))
    throw BackupSinkError::transport(QStringLiteral("Could not move the restored library: ") + holding +
                                     QStringLiteral(" already exists."));
  if (const auto error = move(staged, holding))
    throw BackupSinkError::transport(QStringLiteral("Could not move the restored library: ") + *error);

  const bool hadLibrary = exists(library);
  if (hadLibrary) {
    std::optional<QString> error;
    if (exists(aside))
      error = QStringLiteral("%1 already exists").arg(aside);
    else
      error = move(library, aside);
    // The undo returns the restored library to staging, where a later attempt looks for it; the
    // first error is the one reported.
    if (error) {
      (void)move(holding, staged);
      throw BackupSinkError::transport(
          QStringLiteral("Could not move the current library aside, so nothing was changed: ") + *error);
    }
  }
  if (const auto error = move(holding, library)) {
    if (hadLibrary) (void)move(aside, library);
    throw BackupSinkError::transport(
        QStringLiteral("Could not install the restored library; your old library was put back. (") + *error +
        QStringLiteral(")"));
  }
  // Done last, with its result ignored: the library is already installed, and a backup that does
  // not move stays in the aside folder.
  const QString installedBackup = library + QStringLiteral("/backup");
  const QString asideBackup = aside + QStringLiteral("/backup");
  if (hadLibrary && !exists(installedBackup) && QFileInfo(asideBackup).isDir())
    (void)move(asideBackup, installedBackup);
}

QStringList takeRestoreLosses(const QString& stagingPath) {
  QFile file(QDir(stagingPath).filePath(QStringLiteral("restore-losses.txt")));
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly))
    throw BackupSinkError::transport(QStringLiteral("Could not read what the restore lost: ") +
                                     file.errorString());
  const QByteArray text = file.readAll();
  // readAll returns what it got before an error, so a partial list is caught here, while the file
  // still exists.
  if (file.error() != QFileDevice::NoError)
    throw BackupSinkError::transport(QStringLiteral("Could not read what the restore lost: ") +
                                     file.errorString());
  file.close();
  if (!file.remove())
    throw BackupSinkError::transport(QStringLiteral("Could not remove the list of what the restore lost: ") +
                                     file.errorString());
  return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// UTC and the C locale give plain digits that sort by age, as in "store.bak-20300102-030405". Two
// calls within one second give the same name, which the callers treat as taken.
QString asideFolderFor(const QString& libraryFolder, const QDateTime& now) {
  const QFileInfo libraryInfo(QDir::cleanPath(QFileInfo(libraryFolder).absoluteFilePath()));
  return libraryInfo.absolutePath() + QLatin1Char('/') + libraryInfo.fileName() + QStringLiteral(".bak-") +
         QLocale::c().toString(now.toUTC(), QStringLiteral("yyyyMMdd-HHmmss"));
}

void installRestoredSet(const QString& backupFolder, const QString& setName, const QDateTime& now) {
  const QString backup = QDir::cleanPath(QFileInfo(backupFolder).absoluteFilePath());
  const QString downloaded = backup + QLatin1Char('/') + setName;
  if (!QFileInfo(downloaded).isDir()) return;
  const QString keyinfo = QStringLiteral("/keyinfo.json");
  // Two missing key files would compare equal as empty bytes, hence the existence test.
  if (readAll(backup + keyinfo) == readAll(downloaded + keyinfo) && QFileInfo::exists(backup + keyinfo)) {
    // The same set: only what the local copy lacks moves over.
    for (const BackupSinkEntry& entry : localBackupEntries(downloaded)) {
      const QString target = backup + QLatin1Char('/') + entry.name;
      // A file the local set already has wins, even if the downloaded one differs.
      if (QFileInfo::exists(target)) continue;
      // Entry names can contain subfolders, and a rename does not create them.
      QDir().mkpath(QFileInfo(target).absolutePath());
      (void)move(downloaded + QLatin1Char('/') + entry.name, target);
    }
    QDir(downloaded).removeRecursively();
    return;
  }
  const QString aside = asideFolderFor(backup, now);
  // move() holds a value on failure, so a true condition means it failed. After this rename the
  // download has travelled with its parent and is found under the aside folder; if it cannot take
  // the backup's place, the old set is renamed back.
  if (exists(aside) || move(backup, aside)) return;
  if (move(aside + QLatin1Char('/') + setName, backup)) (void)move(aside, backup);
}

std::vector<AsideLibrary> asideLibraries(const QString& dataFolder) {
  static const QRegularExpression pattern(QStringLiteral("^(store|backup)\\.bak-\\d{8}-\\d{6}$"));
  std::vector<AsideLibrary> found;
  QDir parent(dataFolder);
  // Sorting by name lists the backup folders before the store ones, by age within each kind.
  for (const QFileInfo& entry :
       parent.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
    if (entry.isSymLink() || !pattern.match(entry.fileName()).hasMatch()) continue;
    found.push_back({entry.absoluteFilePath(), entry.fileName(), folderBytes(entry.absoluteFilePath())});
  }
  return found;
}

// The caller's path only selects an entry from a fresh listing, so a link or a live folder cannot
// be removed. Each call also measures every listed folder.
bool removeAsideLibrary(const QString& dataFolder, const QString& asidePath) {
  for (const AsideLibrary& aside : asideLibraries(dataFolder)) {
    if (QDir::cleanPath(aside.path) == QDir::cleanPath(asidePath))
      return QDir(aside.path).removeRecursively();
  }
  return false;
}

}  // namespace mivo
