// Temporary folders that tell whether their maker still runs: each holds an exclusive lock (flock
// on the folder itself) from before it has its name until its maker lets it go or ends, however
// it ends, so a later start can remove the folders an ended run left behind (downloads, audio)
// and never one of a run still going. Any thread; one owner per object.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <utility>

#include "mivo_base/mutex.hpp"
#include "mivo_base/unique_fd.hpp"

namespace mivo {

// A folder's lock, held while the object lives.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(mivo_base::UniqueFd descriptor) : fd_(std::move(descriptor)) {}
  // Whether the locked folder has been removed since.
  bool folderGone() const;

 private:
  mivo_base::UniqueFd fd_;
};

// Makes `<parent>/<name>`, owner-only, locked before it appears under that name (made under a
// hidden name first, then renamed). Throws std::system_error when it cannot be made.
FolderLock makeOwnedFolder(const QString& parent, const QString& name);

// The folders of several runs of one owner that the owner removes itself, with their locks held
// until then: a lock goes with the next folder made after its folder was removed.
class OwnedFolders {
 public:
  // A new "<prefix><UUID>" folder under `parent`, locked. Throws std::system_error.
  QString make(const QString& parent, const QString& prefix);

 private:
  mivo_base::Mutex mutex_;
  std::map<QString, FolderLock> locks_ GUARDED_BY(mutex_);
};

// Removes the folders under `parent` whose names start with one of `prefixes`, that belong to
// this user and whose lock no process holds; answers how many went. Blocking (may remove large
// files).
int removeLeftOverFolders(const QString& parent, const QStringList& prefixes);

}  // namespace mivo
