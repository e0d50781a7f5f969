// UrlSchemeHandler: makes this application the desktop's handler of its URL scheme ("mivo"),
// so the browser can hand a sign-in callback back. Writes an `x-scheme-handler/<scheme>`
// desktop entry into the user's applications folder (XDG data home) that starts the executable
// with the address, and asks xdg-mime to make it the default. The started copy finds the
// running instance and forwards the address over the single-instance socket.
// Blocking (file and process): run on a thread pool. Any thread.
#pragma once

#include <QString>

namespace mivo {

struct UrlSchemeHandler {
  QString scheme;           // "mivo"
  QString executable;       // absolute path of the application
  QString dataHome;         // the XDG data home; $XDG_DATA_HOME or ~/.local/share when empty
  bool makeDefault = true;  // run xdg-mime after writing the entry

  QString desktopFileName() const {
    return QStringLiteral("mivo-") + scheme + QStringLiteral("-handler.desktop");
  }
  QString desktopFilePath() const;
  QString desktopEntry() const;
  // Writes the entry (replacing an older one atomically) and runs xdg-mime when it is installed.
  // False when the entry could not be written.
  bool install() const;
};

}  // namespace mivo
