/*
 * Carries out desktop actions by three routes: helper programs run through QProcess, direct X11
 * calls and a D-Bus method call. The program-based actions prepare an argument list and hand it to
 * runDesktopProgram(), which turns start, exit status, time-out and shutdown into a single bool.
 * Its waits and the D-Bus wait take a reference from waits_, so stop() ends them together. Opening
 * an application first maps the given name to a desktop entry file, reading the entries anew on
 * each call.
 */
#include "Voice/LinuxDesktopControl.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "Data/SignalOrEnd.hpp"
#include "Voice/X11FrontWindow.hpp"

namespace mivo {

namespace {

// Qt lists the user's own data folder before the system ones, so a user's entry is found first.
QStringList defaultApplicationFolders() {
  QStringList folders;
  for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    folders << QDir(base).filePath(QStringLiteral("applications"));
  return folders;
}

// The [Desktop Entry] group's Name, and whether the entry is hidden.
struct EntryName {
  QString name;
  bool hidden = false;
};

// An unreadable file, or one above 256 KiB, is reported as hidden, so the search passes over it.
EntryName readEntry(const QString& path) {
  EntryName entry;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > qint64{256} * 1024) return {QString(), true};
  bool inMain = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Other groups, such as desktop actions, have their own Name= lines; without this flag they
      // would overwrite the application's name. Translated keys like Name[de]= do not match below.
      inMain = line == u"[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    if (line.startsWith(QStringLiteral("Name="))) entry.name = line.mid(5).trimmed();
    if (line == u"NoDisplay=true" || line == u"Hidden=true") entry.hidden = true;
  }
  return entry;
}

}  // namespace

LinuxDesktopControl::LinuxDesktopControl(QStringList applicationFolders)
    : folders_(applicationFolders.isEmpty() ? defaultApplicationFolders() : std::move(applicationFolders)) {}

std::optional<QString> LinuxDesktopControl::desktopEntryFor(const QString& name) const {
  const QString wanted = name.trimmed();
  if (wanted.isEmpty()) return std::nullopt;
  for (const QString& folder : folders_) {
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
      const EntryName entry = readEntry(info.filePath());
      if (entry.hidden) continue;
      // org.gnome.Nautilus.desktop gives the id "org.gnome.Nautilus" and the last part "Nautilus";
      // the display name, the id or that last part finds it, whatever the letter case. The first
      // match in folder order, then file name order, wins.
      const QString id = info.completeBaseName();
      const QString lastPart = id.section(QLatin1Char('.'), -1);
      if (entry.name.compare(wanted, Qt::CaseInsensitive) == 0 ||
          id.compare(wanted, Qt::CaseInsensitive) == 0 || lastPart.compare(wanted, Qt::CaseInsensitive) == 0)
        return info.filePath();
    }
  }
  return std::nullopt;
}

// A coroutine: its arguments are its own copies.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
QCoro::Task<bool> runDesktopProgram(QString program, QStringList arguments, OutsideWaits::Ref waits,
                                    QByteArray* output) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) co_return false;
  QProcess process;
  process.setProgram(path);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  // When the caller wants no output it goes to the null device, so nothing piles up in QProcess's
  // buffer.
  if (!output) process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start();
  bool ended = false;
  // The state is tested before each wait, because start() may already have failed and then no
  // further change would come.
  while (!ended && process.state() == QProcess::Starting)
    ended = co_await signalOrEnd(process, &QProcess::stateChanged, waits) == SignalWait::ended;
  if (!ended && process.state() == QProcess::Running)
    co_await signalOrEnd(process, &QProcess::finished, waits, std::chrono::seconds(30));
  // Still running means that 30 seconds passed or the waits ended. The program is killed and given
  // up to a second to exit before the QProcess is destroyed.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(1000);
    co_return false;
  }
  // A program that did not start has no exit code to judge, so this test comes before the one on
  // the exit status.
  if (process.error() == QProcess::FailedToStart) co_return false;
  if (output) *output = process.readAllStandardOutput();
  co_return process.exitStatus() == QProcess::NormalExit&& process.exitCode() == 0;
}

LinuxDesktopControl::~LinuxDesktopControl() { stop(); }

void LinuxDesktopControl::stop() { waits_.end(); }

QCoro::Task<bool> LinuxDesktopControl::openApplication(QString name) {
  const auto entry = desktopEntryFor(name);
  if (!entry) co_return false;
  QString program = QStringLiteral("gio");
  QStringList arguments{QStringLiteral("launch"), *entry};
  co_return co_await runDesktopProgram(std::move(program), std::move(arguments), waits_.ref());
}

QCoro::Task<bool> LinuxDesktopControl::openURL(QUrl url) {
  const QString scheme = url.scheme().toLower();
  // Other schemes are refused, so xdg-open is not handed a file path or an application's own
  // scheme.
  if (!url.isValid() || (scheme != u"http" && scheme != u"https")) co_return false;
  QString program = QStringLiteral("xdg-open");
  QStringList arguments{url.toString(QUrl::FullyEncoded)};
  co_return co_await runDesktopProgram(std::move(program), std::move(arguments), waits_.ref());
}

QCoro::Task<bool> LinuxDesktopControl::toggleDarkMode() {
  const QString schema = QStringLiteral("org.gnome.desktop.interface");
  const QString key = QStringLiteral("color-scheme");
  QByteArray current;
  QString program = QStringLiteral("gsettings");
  QStringList read{QStringLiteral("get"), schema, key};
  if (!co_await runDesktopProgram(program, std::move(read), waits_.ref(), &current)) co_return false;
  // gsettings prints the value in quotes, hence the substring test. Whatever is not prefer-dark
  // counts as light and is switched to it.
  const bool dark = current.contains("prefer-dark");
  QStringList write{QStringLiteral("set"), schema, key,
                    dark ? QStringLiteral("default") : QStringLiteral("prefer-dark")};
  co_return co_await runDesktopProgram(std::move(program), std::move(write), waits_.ref());
}

QCoro::Task<bool> LinuxDesktopControl::changeFrontWindow(WindowAction action) {
  const bool done =
      action == WindowAction::minimize ? x11::minimizeFrontWindow() : x11::toggleMaximizeFrontWindow();
  co_return done;
}

QCoro::Task<bool> LinuxDesktopControl::togglePlayback() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) co_return false;
  const QStringList names = bus.interface()->registeredServiceNames().value();
  // The first matching player's answer is the result, even a failure; no second player is tried.
  for (const QString& service : names) {
    if (!service.startsWith(QStringLiteral("org.mpris.MediaPlayer2."))) continue;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2.Player"),
        QStringLiteral("PlayPause"));
    const QDBusPendingCall pending = bus.asyncCall(call, 3000);
    QDBusPendingCallWatcher watcher(pending);
    if (!watcher.isFinished() &&
        co_await signalOrEnd(watcher, &QDBusPendingCallWatcher::finished, waits_.ref()) == SignalWait::ended)
      co_return false;
    co_return !watcher.isError();
  }
  co_return false;
}

std::optional<QString> LinuxDesktopControl::frontmostApplication() const {
  return x11::frontApplicationName();
}

}  // namespace mivo
