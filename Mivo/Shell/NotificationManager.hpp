// NotificationManager: the application's owner of notification permission and clicks. Publishes
// the authorisation status, asks for permission (and, when granted for a signed-in cloud user,
// tells the backend), and turns a click on a notification into an app-wide command chosen by
// its "type". Created on first use by the settings page or the onboarding permissions page.
// Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantMap>
#include <functional>

#include "Shell/NotificationCenter.hpp"

namespace mivo {

class AccountAPI;
class AppCommands;

class NotificationManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(int permissionStatus READ permissionStatus NOTIFY permissionStatusChanged)

 public:
  NotificationManager(NotificationCenter& center, AccountAPI& api, AppCommands& commands,
                      std::function<bool()> canSyncPermission, QObject* parent = nullptr);

  int permissionStatus() const { return static_cast<int>(status_); }
  // Asks for alert, sound and badge; `completion` gets the granted flag on the main thread.
  void requestPermission(std::function<void(bool)> completion);
  Q_INVOKABLE void refreshPermission();
  QCoro::Task<void> syncPermission();
  // Routes a click by the user info's "type"; commands are posted on a later turn of the loop.
  void handleNotificationTap(const QVariantMap& userInfo);

 Q_SIGNALS:
  void permissionStatusChanged();

 private:
  NotificationCenter& center_;
  AccountAPI& api_;
  AppCommands& commands_;
  std::function<bool()> canSyncPermission_;
  NotificationAuthorization status_ = NotificationAuthorization::notDetermined;
};

}  // namespace mivo
