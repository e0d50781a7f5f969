/*
 * Asks the portal once for the animation setting, without blocking, and listens for its change
 * signal; both answers meet in report(), which unwraps, inverts and passes them on. reported_
 * holds the last answer given, so reduce_ is called only when the answer differs.
 */
#include "Capture/DesktopMotionPreference.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace mivo {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// A portal answer's value, unwrapped: Read wraps the setting's variant in one more.
QVariant unwrapped(QVariant value) {
  // A loop, because the reply to Read is nested one level deeper than the signal's value; a plain
  // value passes through untouched.
  while (value.userType() == qMetaTypeId<QDBusVariant>())
    value = qvariant_cast<QDBusVariant>(value).variant();
  return value;
}

}  // namespace

DesktopMotionPreference::DesktopMotionPreference(QDBusConnection bus, std::function<void(bool)> reduce,
                                                 QObject* parent)
    : QObject(parent), bus_(std::move(bus)), reduce_(std::move(reduce)) {
  if (!bus_.isConnected()) return;
  // The slot's argument type must be known by name before the slot can be found.
  qRegisterMetaType<QDBusVariant>();
  // Any sender: the portal's unique name changes when it restarts.
  bus_.connect(QString(), kPath, kSettings, QStringLiteral("SettingChanged"), this,
               SLOT(settingChanged(QString, QString, QDBusVariant)));
  // Comes after the subscription, so a change made while the call is under way is still heard.
  read();
}

void DesktopMotionPreference::read() {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, QStringLiteral("Read"));
  call << kGroup << kKey;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusMessage reply = done->reply();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      report(reply.arguments().constFirst());
  });
}

void DesktopMotionPreference::settingChanged(const QString& group, const QString& key,
                                             const QDBusVariant& value) {
  // The portal sends this signal for its other settings too, so those are dropped here.
  if (group == kGroup && key == kKey) report(value.variant());
}

void DesktopMotionPreference::report(const QVariant& value) {
  const QVariant setting = unwrapped(value);
  // An empty reported_ equals neither bool, so the first answer goes through. Animations false
  // gives reduce true; a second false is then dropped.
  if (setting.typeId() != QMetaType::Bool || reported_ == !setting.toBool()) return;
  reported_ = !setting.toBool();
  reduce_(*reported_);
}

}  // namespace mivo
