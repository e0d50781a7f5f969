/*
 * Settles on a folder, then walks it once and keeps the newest entry that passes the name tests.
 * The functions with parameters work on the paths given to them, and those without feed them the
 * system's folders. Nothing is kept between calls.
 */
#include "Capture/ScreenshotFolder.hpp"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <limits>

namespace mivo {

QString screenshotFolderPath(const QString& picturesFolder, const QString& homeFolder) {
  if (!picturesFolder.isEmpty()) {
    const QDir pictures(picturesFolder);
    if (QFileInfo::exists(pictures.filePath(QStringLiteral("Screenshots"))))
      return pictures.filePath(QStringLiteral("Screenshots"));
    if (QFileInfo::exists(picturesFolder)) return picturesFolder;
  }
  // Returned without a check: when it does not exist, `latestScreenshotIn` gives none.
  return QDir(homeFolder).filePath(QStringLiteral("Desktop"));
}

QString screenshotFolderPath() {
  return screenshotFolderPath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                              QDir::homePath());
}

std::optional<QUrl> latestScreenshotIn(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists() || !dir.isReadable()) return std::nullopt;
  // Unsorted: the listing's own order breaks ties.
  const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
  std::optional<QFileInfo> best;
  QDateTime bestDate;
  for (const QFileInfo& entry : entries) {
    // Lowered for the comparison only: "Screen Shot 2.PNG" passes, "my screenshot.png" fails on
    // its beginning.
    const QString name = entry.fileName().toLower();
    const QString suffix = entry.suffix().toLower();
    if (name.startsWith(QLatin1Char('.'))) continue;
    if (suffix != QLatin1String("png") && suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg"))
      continue;
    if (!name.startsWith(QLatin1String("screenshot")) && !name.startsWith(QLatin1String("screen shot")))
      continue;
    // The listed entry may hold cached details, so the date is read anew from the file system.
    QFileInfo fresh(entry.absoluteFilePath());
    fresh.setCaching(false);
    QDateTime date = fresh.lastModified();
    // An entry without a valid date counts as extremely old: it loses to normally dated ones but
    // is still found when it is alone.
    if (!date.isValid()) date = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
    if (!best || date > bestDate) {
      best = entry;
      bestDate = date;
    }
  }
  if (!best) return std::nullopt;
  return QUrl::fromLocalFile(best->absoluteFilePath());
}

std::optional<QUrl> latestScreenshotURL() { return latestScreenshotIn(screenshotFolderPath()); }

}  // namespace mivo
