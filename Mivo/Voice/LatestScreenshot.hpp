// The newest screenshot file among the given folders: a regular file named like the desktop's
// screenshots ("Screenshot…" or "Screen Shot…", PNG or JPEG), not looking into subfolders. The
// default folders are the pictures folder's "Screenshots", the pictures folder and the desktop.
// Reads the file system; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace mivo {

QStringList defaultScreenshotFolders();
std::optional<QString> latestScreenshotFile(const QStringList& folders = defaultScreenshotFolders());

}  // namespace mivo
