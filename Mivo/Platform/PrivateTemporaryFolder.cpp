#include "Platform/PrivateTemporaryFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <QDir>

namespace mivo {

PrivateTemporaryFolder::PrivateTemporaryFolder(const QString& prefix, const QString& parent) {
  const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
  std::string pattern = QDir(base).filePath(prefix + QStringLiteral("-XXXXXX")).toStdString();
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("Could not create a temporary folder: " +
                             std::generic_category().message(errno));
  path_ = QString::fromStdString(pattern);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
  if (!path_.isEmpty()) QDir(path_).removeRecursively();
}

PrivateTemporaryFolder::PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, QString())) {}

QString PrivateTemporaryFolder::filePath(const QString& name) const { return QDir(path_).filePath(name); }

QString PrivateTemporaryFolder::release() { return std::exchange(path_, QString()); }

}  // namespace mivo
