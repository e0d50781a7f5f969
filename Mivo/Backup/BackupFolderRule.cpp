#include "Backup/BackupFolderRule.hpp"

#include <QDir>
#include <QFileInfo>

namespace mivo {

namespace {

// The folder as the file system resolves it: symbolic links followed as far as the path exists.
QString resolved(const QString& path) {
  QString rest;
  QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
  // Walk up to the nearest existing folder, resolve it, and put the missing tail back.
  while (!info.exists() && !info.isRoot() && !info.fileName().isEmpty()) {
    rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
    info = QFileInfo(info.absolutePath());
  }
  const QString base = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
  return QDir::cleanPath(rest.isEmpty() ? base : base + QLatin1Char('/') + rest);
}

bool within(const QString& inner, const QString& outer) {
  return inner == outer ||
         inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

}  // namespace

std::optional<QString> backupFolderConflict(const QString& folder, const QString& dataFolder) {
  if (folder.isEmpty() || dataFolder.isEmpty()) return std::nullopt;
  const QString chosen = resolved(folder), data = resolved(dataFolder);
  if (within(chosen, data))
    return QStringLiteral("That folder is inside Mivo\u2019s library folder (") + data +
           QStringLiteral(
               "). A backup kept there would be written into the live library and lost with it. "
               "Choose a folder outside it, ideally on another drive.");
  if (within(data, chosen))
    return QStringLiteral("That folder holds Mivo\u2019s library folder (") + data +
           QStringLiteral(
               "). A backup kept there would mix with the live library. Choose a folder outside it, "
               "ideally on another drive.");
  return std::nullopt;
}

}  // namespace mivo
