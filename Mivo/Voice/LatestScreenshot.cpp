/*
 * Picks one file by comparing the modification times of the matching files across the given
 * folders, and returns nothing when none matches.
 */
#include "Voice/LatestScreenshot.hpp"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mivo {

QStringList defaultScreenshotFolders() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  QStringList folders;
  // An empty location means that Qt knows no such folder; without the check a relative
  // "Screenshots" path would be searched.
  if (!pictures.isEmpty()) folders << QDir(pictures).filePath(QStringLiteral("Screenshots")) << pictures;
  if (!desktop.isEmpty()) folders << desktop;
  return folders;
}

std::optional<QString> latestScreenshotFile(const QStringList& folders) {
  std::optional<QFileInfo> newest;
  for (const QString& folder : folders) {
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("Screenshot*"), QStringLiteral("Screen Shot*")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
      const QString suffix = file.suffix().toLower();
      if (suffix != u"png" && suffix != u"jpg" && suffix != u"jpeg") continue;
      // The comparison is strict, so on equal times the file met first stays, which favours the
      // earlier folders.
      if (!newest || file.lastModified() > newest->lastModified()) newest = file;
    }
  }
  if (!newest) return std::nullopt;
  return newest->absoluteFilePath();
}

}  // namespace mivo
