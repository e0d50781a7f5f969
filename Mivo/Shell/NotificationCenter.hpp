// NotificationCenter: the platform's user-notification service behind a small interface:
// authorisation status and request, posting a notification with user info, and clicks on
// posted notifications. DBusNotificationCenter speaks org.freedesktop.Notifications on the
// session bus; there a running notification service counts as authorised (the desktop has no
// per-application permission), and none as not determined. Answers arrive on the main thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace mivo {

// The platform's authorisation values: not determined 0, denied 1, authorised 2, provisional 3, ephemeral 4.
enum class NotificationAuthorization {
  notDetermined = 0,
  denied = 1,
  authorized = 2,
  provisional = 3,
  ephemeral = 4
};

class NotificationCenter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void authorizationStatus(std::function<void(NotificationAuthorization)> answer) = 0;
  virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;
  virtual void post(const QString& title, const QString& body, const QVariantMap& userInfo) = 0;
  // Posts and answers with the failure's description, or none once the system has taken it.
  virtual void postReporting(const QString& title, const QString& body, const QVariantMap& userInfo,
                             // NOLINTNEXTLINE(performance-unnecessary-value-param): an override keeps it
                             std::function<void(std::optional<QString> error)> done) {
    post(title, body, userInfo);
    done(std::nullopt);
  }

 Q_SIGNALS:
  // The user clicked (or acted on) a posted notification.
  void notificationClicked(const QVariantMap& userInfo);
};

class DBusNotificationCenter : public NotificationCenter {
  Q_OBJECT
 public:
  explicit DBusNotificationCenter(QObject* parent = nullptr);
  void authorizationStatus(std::function<void(NotificationAuthorization)> answer) override;
  void requestAuthorization(std::function<void(bool granted)> answer) override;
  void post(const QString& title, const QString& body, const QVariantMap& userInfo) override;
  void postReporting(const QString& title, const QString& body, const QVariantMap& userInfo,
                     std::function<void(std::optional<QString> error)> done) override;

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  QHash<uint, QVariantMap> posted_;
};

}  // namespace mivo
