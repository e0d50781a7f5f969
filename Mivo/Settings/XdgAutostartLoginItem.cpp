/*
 * Switches launch at login by writing or removing a desktop entry in the user's autostart folder.
 * The file is the only state: its presence means enabled, and its contents are not read back.
 * Failures to write or remove it are thrown as ServiceError.
 */
#include "Settings/XdgAutostartLoginItem.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "Data/ServiceError.hpp"

namespace mivo {

XdgAutostartLoginItem::XdgAutostartLoginItem(QString id, QString program)
    : id_(std::move(id)), program_(std::move(program)) {}

QString XdgAutostartLoginItem::entryPath() const {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated like an unset one, giving ~/.config.
  if (config.isEmpty() || !QDir::isAbsolutePath(config))
    config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/autostart/") + id_ + QStringLiteral(".desktop");
}

QString XdgAutostartLoginItem::quotedExecArgument(const QString& argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument needs quotes as well, or it would vanish from the command line.
  const bool needsQuotes = argument.isEmpty() || std::any_of(argument.begin(), argument.end(),
                                                             [](QChar c) { return reserved.contains(c); });
  if (!needsQuotes) return argument;
  QString quoted = QStringLiteral("\"");
  for (QChar c : argument) {
    // Inside quotes these four need a backslash, which the final replace doubles: a$b becomes
    // "a\\$b" in the file.
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted += u'"';
  // The desktop entry format reads backslashes in a string value once more.
  return quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}

LoginItemStatus XdgAutostartLoginItem::status() const {
  return QFileInfo::exists(entryPath()) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void XdgAutostartLoginItem::registerItem() {
  const QString path = entryPath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    throw ServiceError("The folder " + QFileInfo(path).absolutePath().toStdString() +
                       " could not be created.");
  // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed write
  // keeps the old one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw ServiceError(file.errorString().toStdString());
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\nType=Application\nName=Mivo\nExec=%1\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(quotedExecArgument(program_));
  file.write(entry.toUtf8());
  // An earlier write error also surfaces here, since commit() then fails.
  if (!file.commit()) throw ServiceError(file.errorString().toStdString());
}

void XdgAutostartLoginItem::unregisterItem() {
  QFile file(entryPath());
  // Removing an absent entry counts as success.
  if (!file.exists()) return;
  if (!file.remove()) throw ServiceError(file.errorString().toStdString());
}

}  // namespace mivo
