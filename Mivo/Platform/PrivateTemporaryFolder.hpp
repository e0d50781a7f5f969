// PrivateTemporaryFolder: a new folder under the system's temporary directory that only the user
// can enter (mode 0700, made by mkdtemp), removed with everything in it when the object goes
// away unless it was released. Throws std::runtime_error when it cannot be made. One owner;
// any thread.
#pragma once

#include <QString>

namespace mivo {

class PrivateTemporaryFolder {
 public:
  // `prefix` names the folder ("mivo-enrich" gives /tmp/mivo-enrich-XXXXXX).
  explicit PrivateTemporaryFolder(const QString& prefix, const QString& parent = QString());
  ~PrivateTemporaryFolder();
  PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept;
  PrivateTemporaryFolder& operator=(PrivateTemporaryFolder&&) = delete;
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

  const QString& path() const { return path_; }
  QString filePath(const QString& name) const;
  // Keeps the folder on disk; the caller owns its removal.
  QString release();

 private:
  QString path_;
};

}  // namespace mivo
