// The folder in which the desktop keeps the user's screenshots, and the newest screenshot there.
// The folder is the pictures folder's "Screenshots" when it exists, else the pictures folder
// itself when it exists, else the home folder's "Desktop". A screenshot is an entry, not hidden,
// whose name begins (in any case) with "screenshot" or "screen shot" and ends in ".png", ".jpg" or
// ".jpeg"; the newest by modification date wins, the first listed on equal dates. Synchronous;
// any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace mivo {

QString screenshotFolderPath(const QString& picturesFolder, const QString& homeFolder);
// From the system's pictures and home folders.
QString screenshotFolderPath();

// None when the folder cannot be listed or holds no screenshot.
std::optional<QUrl> latestScreenshotIn(const QString& folder);
std::optional<QUrl> latestScreenshotURL();

}  // namespace mivo
