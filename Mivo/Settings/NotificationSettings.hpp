// NotificationSettings: the Notifications section: the weekly digest switch (stored under
// "digestNotificationsEnabled", on when missing) and the notification permission as the
// notification manager publishes it, with the request and its outcome line. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <memory>

#include "Design/StatusTone.hpp"

namespace mivo {

class NotificationManager;
class UserDefaults;

class NotificationSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its Notifications section")
  Q_PROPERTY(bool digestEnabled READ digestEnabled WRITE setDigestEnabled NOTIFY digestEnabledChanged)
  Q_PROPERTY(bool denied READ denied NOTIFY permissionChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY permissionChanged)
  Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY permissionChanged)
  // "secondary", "red" or "green".
  Q_PROPERTY(int statusTone READ statusTone NOTIFY permissionChanged)
  Q_PROPERTY(QString message READ message NOTIFY permissionChanged)

 public:
  NotificationSettings(NotificationManager& manager, UserDefaults& defaults, QObject* parent = nullptr);

  bool digestEnabled() const;
  void setDigestEnabled(bool enabled);
  bool denied() const;
  QString statusText() const { return statusText(status()); }
  QString statusSymbol() const { return statusSymbol(status()); }
  int statusTone() const { return statusTone(status()); }
  QString message() const { return message_; }
  // Asks for permission; the answer sets `message`.
  Q_INVOKABLE void request();
  // A new page: no outcome line, the switch read again.
  void pageShown();

  // The presentation of a permission value (the platform's numbering, 0 to 4).
  static QString statusText(int status);
  static QString statusSymbol(int status);
  static StatusTone::Tone statusTone(int status);

 Q_SIGNALS:
  void digestEnabledChanged();
  void permissionChanged();

 private:
  int status() const;

  NotificationManager& manager_;
  UserDefaults& defaults_;
  QString message_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivo
