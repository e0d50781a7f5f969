/*
 * Builds and installs the desktop entry that starts the executable for links of one scheme.
 * install drives the rest: it takes the path from desktopFilePath and the text from desktopEntry,
 * puts the file in place, and only then names it to xdg-mime. The struct's fields are the input,
 * and no state is kept between calls.
 */
#include "External/UrlSchemeHandler.hpp"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace mivo {

namespace {

// Quoted for the Exec key: every argument in double quotes, with the reserved characters escaped.
QString execQuoted(const QString& path) {
  QString out;
  for (const QChar c : path) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    out += c;
  }
  return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

QString UrlSchemeHandler::desktopFilePath() const {
  QString home = dataHome;
  if (home.isEmpty()) home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(home).filePath(QStringLiteral("applications/") + desktopFileName());
}

QString UrlSchemeHandler::desktopEntry() const {
  // One arg call fills both values, so a %1 inside the executable's path is not replaced again; %u
  // has no digit and stays for the launcher.
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Mivo\n"
             "Comment=Hands %1: links to the running Mivo\n"
             "Exec=%2 %u\n"
             "Terminal=false\n"
             "NoDisplay=true\n"
             "MimeType=x-scheme-handler/%1;\n")
      .arg(scheme, execQuoted(executable));
}

bool UrlSchemeHandler::install() const {
  const QString path = desktopFilePath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(desktopEntry().toUtf8());
  // commit also reports an earlier failed write, and then leaves an existing entry untouched.
  if (!file.commit()) return false;
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (makeDefault && !xdgMime.isEmpty()) {
    QProcess process;
    process.start(xdgMime, {QStringLiteral("default"), desktopFileName(),
                            QStringLiteral("x-scheme-handler/") + scheme});
    // The entry is already in place, so the outcome of xdg-mime does not change the result.
    process.waitForFinished(5000);
  }
  return true;
}

}  // namespace mivo
