/*
 * Makes a uniquely named folder through makeOwnedFolder and keeps the returned lock beside its
 * path. An empty path_ marks an object with nothing left to remove, a state that both the move
 * constructor and release() leave behind.
 */
#include "Platform/PrivateTemporaryFolder.hpp"

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <QDir>
#include <QUuid>

namespace mivo {

PrivateTemporaryFolder::PrivateTemporaryFolder(const QString& prefix, const QString& parent) {
  const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
  const QString name = prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
  try {
    lock_ = makeOwnedFolder(base, name);
  } catch (const std::system_error& error) {
    throw std::runtime_error("Could not create a temporary folder: " + error.code().message());
  }
  path_ = QDir(base).filePath(name);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
  // QDir takes an empty path as the working directory, so a released or moved-from object must
  // skip the removal.
  if (!path_.isEmpty()) QDir(path_).removeRecursively();
}

PrivateTemporaryFolder::PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, QString())), lock_(std::move(other.lock_)) {}

QString PrivateTemporaryFolder::filePath(const QString& name) const { return QDir(path_).filePath(name); }

QString PrivateTemporaryFolder::release() {
  lock_ = FolderLock();
  return std::exchange(path_, QString());
}

}  // namespace mivo
