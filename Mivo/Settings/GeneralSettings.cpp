/*
 * Keeps the General section's switches in step with two stores: the login-item service for launch
 * at login and the user defaults for the rest. The defaults are read on each call, whereas
 * launchAtLogin_ is a cached copy that pageShown takes from the service and setLaunchAtLogin
 * updates.
 */
#include "Settings/GeneralSettings.hpp"

#include "Data/FailureSentence.hpp"
#include "Platform/UserDefaults.hpp"
#include "Settings/LoginItemService.hpp"

namespace mivo {

GeneralSettings::GeneralSettings(LoginItemService& loginItem, UserDefaults& defaults, QObject* parent)
    : QObject(parent), loginItem_(loginItem), defaults_(defaults) {}

// Only the enabled status counts as on; an item that still requires approval reads as off.
bool GeneralSettings::itemEnabled() const { return loginItem_.status() == LoginItemStatus::enabled; }

void GeneralSettings::pageShown() {
  launchAtLogin_ = itemEnabled();
  startupMessage_.clear();
  Q_EMIT launchAtLoginChanged();
}

void GeneralSettings::setLaunchAtLogin(bool enabled) {
  launchAtLogin_ = enabled;
  // The service already agrees, so it is not called; the signal still goes out because
  // launchAtLogin_ may have changed above.
  if (enabled == itemEnabled()) {
    Q_EMIT launchAtLoginChanged();
    return;
  }
  try {
    if (enabled)
      loginItem_.registerItem();
    else
      loginItem_.unregisterItem();
    startupMessage_ = enabled ? QStringLiteral("Mivo will launch when you log in.") : QString();
  } catch (const std::exception& error) {
    // The service is asked again instead of negating the request, so the switch shows the item's
    // real state after a failure.
    launchAtLogin_ = itemEnabled();
    startupMessage_ = QStringLiteral("Could not update login settings: ") + failureSentence(error);
  }
  Q_EMIT launchAtLoginChanged();
}

QString GeneralSettings::defaultDestination() const {
  return defaults_.string(QString::fromLatin1(kDefaultDestinationKey)).value_or(QStringLiteral("home"));
}

void GeneralSettings::setDefaultDestination(const QString& value) {
  if (value == defaultDestination()) return;
  defaults_.setString(QString::fromLatin1(kDefaultDestinationKey), value);
  Q_EMIT defaultDestinationChanged();
}

bool GeneralSettings::watchClipboard() const {
  // A missing value differs from "true", so watching is off until it is turned on.
  return defaults_.string(QString::fromLatin1(kClipboardKey)) == QStringLiteral("true");
}

void GeneralSettings::setWatchClipboard(bool enabled) {
  if (enabled == watchClipboard()) return;
  defaults_.setString(QString::fromLatin1(kClipboardKey),
                      enabled ? QStringLiteral("true") : QStringLiteral("false"));
  Q_EMIT watchClipboardChanged();
}

}  // namespace mivo
