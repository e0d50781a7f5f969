/*
 * Joins the stored digest switch with the permission state held by the notification manager. The
 * permission number is never cached: each getter asks the manager and passes the number to a
 * static function for its text, symbol or tone. The manager's change signal is forwarded as
 * permissionChanged, which also announces the outcome message.
 */
#include "Settings/NotificationSettings.hpp"

#include "Library/DigestService.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/NotificationManager.hpp"

namespace mivo {

namespace {

QString digestKey() { return QString::fromLatin1(DigestService::digestEnabledKey); }

}  // namespace

NotificationSettings::NotificationSettings(NotificationManager& manager, UserDefaults& defaults,
                                           QObject* parent)
    : QObject(parent), manager_(manager), defaults_(defaults) {
  connect(&manager_, &NotificationManager::permissionStatusChanged, this,
          &NotificationSettings::permissionChanged);
}

int NotificationSettings::status() const { return manager_.permissionStatus(); }

bool NotificationSettings::digestEnabled() const {
  const auto stored = defaults_.string(digestKey());
  // Both "true" and "1" read as on, though setDigestEnabled writes only "true" or "false"; any
  // other stored text is off.
  return !stored || *stored == u"true" || *stored == u"1";
}

void NotificationSettings::setDigestEnabled(bool enabled) {
  // On a missing value the switch already reads as on, yet turning it on is still written, so the
  // choice becomes explicit.
  if (enabled == digestEnabled() && defaults_.string(digestKey())) return;
  defaults_.setString(digestKey(), enabled ? QStringLiteral("true") : QStringLiteral("false"));
  Q_EMIT digestEnabledChanged();
}

bool NotificationSettings::denied() const {
  return status() == static_cast<int>(NotificationAuthorization::denied);
}

void NotificationSettings::request() {
  // The answer may arrive after this object is destroyed. The weak pointer expires with alive_,
  // and the callback tests it before touching any member.
  const std::weak_ptr<bool> alive = alive_;
  manager_.requestPermission([this, alive](bool granted) {
    if (alive.expired()) return;
    message_ = granted ? QStringLiteral("Notifications enabled") : QStringLiteral("Notifications denied");
    Q_EMIT permissionChanged();
  });
}

void NotificationSettings::pageShown() {
  message_.clear();
  // Asks the manager for a fresh status; a change it finds later arrives through the connected
  // signal, while the emits below cover the cleared message and the switch.
  manager_.refreshPermission();
  Q_EMIT permissionChanged();
  Q_EMIT digestEnabledChanged();
}

QString NotificationSettings::statusText(int status) {
  switch (status) {
    case 0:
      return QStringLiteral("Not requested");
    case 1:
      return QStringLiteral("Denied");
    case 2:
      return QStringLiteral("Allowed");
    case 3:
      return QStringLiteral("Provisionally allowed");
    case 4:
      return QStringLiteral("Allowed for this session");
    default:
      return QStringLiteral("Unknown");
  }
}

QString NotificationSettings::statusSymbol(int status) {
  if (status == 1) return QStringLiteral("exclamationmark.circle.fill");
  // Values 2 to 4 all count as allowed here and in statusTone: 3 shows "Provisionally allowed"
  // with the checkmark and the Success tone, while 7 shows "Unknown", the question mark and
  // Neutral.
  if (status >= 2 && status <= 4) return QStringLiteral("checkmark.circle.fill");
  return QStringLiteral("questionmark.circle");
}

StatusTone::Tone NotificationSettings::statusTone(int status) {
  if (status == 1) return StatusTone::Error;
  if (status >= 2 && status <= 4) return StatusTone::Success;
  return StatusTone::Neutral;
}

}  // namespace mivo
