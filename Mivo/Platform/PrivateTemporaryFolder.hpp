// PrivateTemporaryFolder: a new folder under the system's temporary directory that only the user
// can enter (mode 0700), removed with everything in it when the object goes away unless it was
// released. It holds its folder's lock while it lives (Platform/OwnedTemporaryFolders), so a run
// that ends before removing it leaves a folder the next start removes. Throws std::runtime_error
// when it cannot be made. One owner; any thread.
#pragma once

#include <QString>

#include "Platform/OwnedTemporaryFolders.hpp"

namespace mivo {

class PrivateTemporaryFolder {
 public:
  // `prefix` names the folder ("mivo-enrich" gives /tmp/mivo-enrich-<UUID>).
  explicit PrivateTemporaryFolder(const QString& prefix, const QString& parent = QString());
  ~PrivateTemporaryFolder();
  PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept;
  PrivateTemporaryFolder& operator=(PrivateTemporaryFolder&&) = delete;
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

  const QString& path() const { return path_; }
  QString filePath(const QString& name) const;
  // Keeps the folder on disk (and lets its lock go); the caller owns its removal.
  QString release();

 private:
  QString path_;
  FolderLock lock_;
};

}  // namespace mivo
