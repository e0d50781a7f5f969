/*
 * Turns platform permission answers into the integer row states QML reads, and keeps launch at
 * login as a desktop entry file on Linux. A refresh reads microphone, speech and login state at
 * once, while the notification status arrives through a callback that publishes by itself.
 * Requests pass the platform a callback that writes the answer into one row and emits the shared
 * change signal. Nothing is cached between refreshes beyond those row values, so the desktop
 * entry's existence stays the truth for launch at login.
 */
#include "Shell/OnboardingPermissions.hpp"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QSaveFile>

#include "Shell/NotificationCenter.hpp"
#include "Shell/NotificationManager.hpp"

namespace mivo {

namespace {

// The switch has no default, so the compiler can warn when an enumerator is added; the return
// after it covers a value outside the list.
int rowStatus(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::notRequested:
      return OnboardingPermissions::NotRequested;
    case PermissionStatus::granted:
      return OnboardingPermissions::Granted;
    case PermissionStatus::denied:
      return OnboardingPermissions::Denied;
    case PermissionStatus::unavailable:
      return OnboardingPermissions::Unavailable;
  }
  return OnboardingPermissions::NotRequested;
}

// Provisional authorization shows as Granted. A status not named here falls to NotRequested, which
// keeps the row from claiming an answer.
int rowStatus(NotificationAuthorization status) {
  switch (status) {
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
      return OnboardingPermissions::Granted;
    case NotificationAuthorization::denied:
      return OnboardingPermissions::Denied;
    default:
      return OnboardingPermissions::NotRequested;
  }
}

// Desktop entry values may not hold line breaks; the Exec key quotes its argument.
QString quotedExec(const QString& path) {
  // Backslashes must be doubled first: done later, the step would double those added for quotes,
  // backticks and dollars. For example /opt/a$b becomes "/opt/a\$b", with the quotes included.
  QString escaped = path;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('"'), QStringLiteral("\\\""));
  escaped.replace(QLatin1Char('`'), QStringLiteral("\\`")).replace(QLatin1Char('$'), QStringLiteral("\\$"));
  escaped.remove(QLatin1Char('\n'));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

// An empty `hasMicrophone` is replaced here, so microphoneStatus() can call it without a test. The
// default queries the device list on every call, so plugging in a microphone shows at the next
// refresh.
LinuxPermissionsPlatform::LinuxPermissionsPlatform(QString autostartFolder, QString executablePath,
                                                   std::function<bool()> hasMicrophone)
    : folder_(std::move(autostartFolder)),
      executable_(std::move(executablePath)),
      hasMicrophone_(hasMicrophone ? std::move(hasMicrophone)
                                   : [] { return !QMediaDevices::audioInputs().isEmpty(); }) {}

PermissionStatus LinuxPermissionsPlatform::microphoneStatus() {
  return hasMicrophone_() ? PermissionStatus::granted : PermissionStatus::unavailable;
}

// Speech is recognised from the microphone: without one there is nothing to recognise.
PermissionStatus LinuxPermissionsPlatform::speechStatus() { return microphoneStatus(); }

QString LinuxPermissionsPlatform::entryPath() const {
  return QDir(folder_).filePath(QStringLiteral("mivo.desktop"));
}

// Existence alone decides; the entry's content is not read.
bool LinuxPermissionsPlatform::launchAtLoginEnabled() { return QFile::exists(entryPath()); }

// Turning off succeeds when no entry exists, so repeating it is harmless. Turning on creates the
// folder if needed and replaces the whole entry; QSaveFile puts it in place at commit(), so a
// failed write leaves an earlier entry as it was.
bool LinuxPermissionsPlatform::setLaunchAtLogin(bool enabled) {
  if (!enabled) return !QFile::exists(entryPath()) || QFile::remove(entryPath());
  if (!QDir().mkpath(folder_)) return false;
  QSaveFile file(entryPath());
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Mivo\nExec=") +
             quotedExec(executable_).toUtf8() + QByteArrayLiteral("\nX-GNOME-Autostart-enabled=true\n"));
  return file.commit();
}

OnboardingPermissions::OnboardingPermissions(PermissionsPlatform& platform, NotificationCenter& center,
                                             std::function<NotificationManager&()> notifications,
                                             QObject* parent)
    : QObject(parent), platform_(platform), center_(center), notificationManager_(std::move(notifications)) {}

// Emits once for the rows read directly and once more when the notification status arrives. The
// callback may outlive this object, hence the QPointer test before any member is touched.
void OnboardingPermissions::refreshStatuses() {
  QPointer<OnboardingPermissions> self(this);
  center_.authorizationStatus([self](NotificationAuthorization status) {
    if (!self) return;
    self->notifications_ = rowStatus(status);
    Q_EMIT self->changed();
  });
  microphone_ = rowStatus(platform_.microphoneStatus());
  speech_ = rowStatus(platform_.speechStatus());
  launchAtLogin_ = platform_.launchAtLoginEnabled();
  Q_EMIT changed();
}

// `row` is a pointer to member, so one callback serves all three rows: passing &microphone_ and
// answering false sets microphone_ to Denied and leaves the others alone.
std::function<void(bool)> OnboardingPermissions::answerInto(int OnboardingPermissions::* row) {
  return [self = QPointer<OnboardingPermissions>(this), row](bool granted) {
    if (!self) return;
    (*self).*row = granted ? Granted : Denied;
    Q_EMIT self->changed();
  };
}

void OnboardingPermissions::requestNotificationPermission() {
  notificationManager_().requestPermission(answerInto(&OnboardingPermissions::notifications_));
}

void OnboardingPermissions::requestMicrophoneAccess() {
  platform_.requestMicrophone(answerInto(&OnboardingPermissions::microphone_));
}

void OnboardingPermissions::requestSpeechAuthorization() {
  platform_.requestSpeech(answerInto(&OnboardingPermissions::speech_));
}

// Compares with the platform's state, not the cached launchAtLogin_, so an entry removed outside
// the application is written again.
void OnboardingPermissions::setLaunchAtLogin(bool enabled) {
  const bool current = platform_.launchAtLoginEnabled();
  if (enabled != current && !platform_.setLaunchAtLogin(enabled)) {
    launchAtLogin_ = platform_.launchAtLoginEnabled();  // back to the real state
  } else {
    launchAtLogin_ = enabled;
  }
  // Emitted even when the value ends up unchanged, so a switch the user flipped reads the real
  // state again after a failure.
  Q_EMIT changed();
}

}  // namespace mivo
