// The restored-library swap: puts the library the server restored into its staging folder in
// place of the live library folder (the server's "store" inside its data folder), sets the live
// one aside as "<name>.bak-<stamp>" beside it and carries a backup folder inside it over. Only
// renames; a failed step undoes the earlier ones, and nothing is ever deleted. The caller stops
// the server (and waits for its exit) before, and launches it after. Also installs the
// downloaded backup set as the local one, and lists and removes the aside folders on the user's
// word. Blocks on the file system: call it on the thread pool.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace mivo {

// Fails with BackupSinkError (transport) carrying the user message, or the rename's own failure
// for the first move. `now` names the aside folder (UTC, one-second resolution).
void swapInRestoredLibrary(const QString& libraryFolder, const QString& stagingPath, const QDateTime& now);

// What the server's restore could not bring back, one entry per line of the staging folder's
// "restore-losses.txt", which is removed once read so that it never reaches the live library.
// Empty without the file; BackupSinkError (transport) when it cannot be read or removed.
QStringList takeRestoreLosses(const QString& stagingPath);

// The folder a swap at `now` sets the library aside into.
QString asideFolderFor(const QString& libraryFolder, const QDateTime& now);
// After a restore: the set downloaded into "<backupFolder>/<setName>" becomes the local set. A set
// of the same key gains the files it lacked; a set of another key replaces the local one, which
// goes aside as "<backupFolder>.bak-<stamp>". The download folder is removed.
void installRestoredSet(const QString& backupFolder, const QString& setName, const QDateTime& now);

struct AsideLibrary {
  QString path;
  QString name;
  qint64 bytes = 0;
};

// The "store.bak-<stamp>" and "backup.bak-<stamp>" folders in the server's data folder, oldest
// first, with their sizes.
std::vector<AsideLibrary> asideLibraries(const QString& dataFolder);
// Removes one of them; false for any other path or a failed removal.
bool removeAsideLibrary(const QString& dataFolder, const QString& asidePath);

}  // namespace mivo
