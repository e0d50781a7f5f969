// GeneralSettings: the General section: launch at login through the login-item service, the
// workspace the window opens to ("settings.defaultDestination": "home", "saves" or "library"),
// and the clipboard watching flag ("clipboardWatcherEnabled"). A change of `launchAtLogin`
// registers or unregisters the login item only when the item's status differs; a refused change
// puts the switch back to what the service reports and says why in `startupMessage`. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace mivo {

class LoginItemService;
class UserDefaults;

class GeneralSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its General section")
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
  Q_PROPERTY(QString startupMessage READ startupMessage NOTIFY launchAtLoginChanged)
  Q_PROPERTY(QString defaultDestination READ defaultDestination WRITE setDefaultDestination NOTIFY
                 defaultDestinationChanged)
  Q_PROPERTY(bool watchClipboard READ watchClipboard WRITE setWatchClipboard NOTIFY watchClipboardChanged)

 public:
  static constexpr const char* kDefaultDestinationKey = "settings.defaultDestination";
  static constexpr const char* kClipboardKey = "clipboardWatcherEnabled";

  GeneralSettings(LoginItemService& loginItem, UserDefaults& defaults, QObject* parent = nullptr);

  bool launchAtLogin() const { return launchAtLogin_; }
  // The switch's change: registers or unregisters as needed, see the class comment.
  void setLaunchAtLogin(bool enabled);
  QString startupMessage() const { return startupMessage_; }
  QString defaultDestination() const;
  void setDefaultDestination(const QString& value);
  bool watchClipboard() const;
  void setWatchClipboard(bool enabled);

  // Each time the page is shown: the switch follows the login item without changing it; the
  // message is cleared.
  void pageShown();

 Q_SIGNALS:
  void launchAtLoginChanged();
  void defaultDestinationChanged();
  void watchClipboardChanged();

 private:
  bool itemEnabled() const;

  LoginItemService& loginItem_;
  UserDefaults& defaults_;
  bool launchAtLogin_ = false;
  QString startupMessage_;
};

}  // namespace mivo
