/*
 * Talks to the desktop's notification service through asynchronous session-bus calls, each
 * followed by a watcher that answers the caller. `postReporting` keeps the user info under the id
 * the service returned, and the two signal slots use that table to turn an action into
 * `notificationClicked` and to drop closed entries.
 */
#include "Shell/NotificationCenter.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace mivo {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DBusNotificationCenter::DBusNotificationCenter(QObject* parent) : NotificationCenter(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The slots are given as signature strings, which the compiler does not check: a changed
  // parameter list must be changed here too. The service's signals can concern any application's
  // notifications.
  bus.connect(kNotificationsService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(onActionInvoked(uint, QString)));
  bus.connect(kNotificationsService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
              SLOT(onNotificationClosed(uint, uint)));
}

// The server information itself is not used; the call only probes whether a service answers.
// Watcher and connection belong to this object, so `answer` is not called once it is destroyed.
void DBusNotificationCenter::authorizationStatus(std::function<void(NotificationAuthorization)> answer) {
  const QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kPath, kInterface,
                                                           QStringLiteral("GetServerInformation"));
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);  // NOLINT: parented
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answer = std::move(answer)] {
    watcher->deleteLater();
    answer(watcher->isError() ? NotificationAuthorization::notDetermined
                              : NotificationAuthorization::authorized);
  });
}

// Shows no prompt; granted means that a notification service replied.
void DBusNotificationCenter::requestAuthorization(std::function<void(bool granted)> answer) {
  authorizationStatus([answer = std::move(answer)](NotificationAuthorization status) {
    answer(status == NotificationAuthorization::authorized);
  });
}

void DBusNotificationCenter::post(const QString& title, const QString& body, const QVariantMap& userInfo) {
  postReporting(title, body, userInfo, [](const std::optional<QString>&) {});
}

void DBusNotificationCenter::postReporting(const QString& title, const QString& body,
                                           const QVariantMap& userInfo,
                                           std::function<void(std::optional<QString> error)> done) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNotificationsService, kPath, kInterface, QStringLiteral("Notify"));
  // Order and types must match the D-Bus signature, hence `0U` for the unsigned id. Zero asks for
  // a new notification instead of replacing one, the actions are pairs of key and label, and -1
  // leaves the display time to the service.
  call << QStringLiteral("Mivo") << 0U << QString() << title << body
       << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);  // NOLINT: parented
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, userInfo, done = std::move(done)] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError()) {
              done(reply.error().message());
              return;
            }
            // The id exists only once the reply is in, so a notification that failed to post
            // leaves no entry.
            posted_.insert(reply.value(), userInfo);
            done(std::nullopt);
          });
}

// The action key is ignored: any action on a known id counts as a click. The entry stays until the
// close signal.
void DBusNotificationCenter::onActionInvoked(uint id, const QString&) {
  const auto it = posted_.constFind(id);
  if (it == posted_.constEnd()) return;  // another application's notification
  Q_EMIT notificationClicked(*it);
}

// Drops the entry whatever the reason, which keeps the table from growing; an id not in it is
// ignored.
void DBusNotificationCenter::onNotificationClosed(uint id, uint) { posted_.remove(id); }

}  // namespace mivo
