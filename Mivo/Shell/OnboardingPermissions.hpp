// OnboardingPermissions: the state of the onboarding permissions page: notifications,
// microphone and speech recognition (each unknown until read, then notRequested, granted,
// denied or, for a machine without one, unavailable), and launch at login. Statuses are read from the
// platform each time the page is shown; nothing is stored. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <functional>
#include "Data/QmlInstance.hpp"

namespace mivo {

class NotificationManager;
class NotificationCenter;

enum class PermissionStatus { notRequested, granted, denied, unavailable };

// The platform's permission surfaces other than notifications.
class PermissionsPlatform {
 public:
  virtual ~PermissionsPlatform() = default;
  virtual PermissionStatus microphoneStatus() = 0;
  virtual void requestMicrophone(std::function<void(bool)> answer) = 0;
  virtual PermissionStatus speechStatus() = 0;
  virtual void requestSpeech(std::function<void(bool)> answer) = 0;
  virtual bool launchAtLoginEnabled() = 0;
  // Registers or unregisters the application as a login item; false on failure.
  virtual bool setLaunchAtLogin(bool enabled) = 0;
  virtual void openPrivacySettings() = 0;
  virtual void openBrowserExtensionSettings() = 0;
};

// The Linux desktop: no per-application microphone or speech permission (both count as
// granted, and both only while an input device is there to hear speech: `hasMicrophone`, by
// default the audio inputs Qt Multimedia lists); launch at login is an XDG autostart entry in
// `autostartFolder`.
class LinuxPermissionsPlatform : public PermissionsPlatform {
 public:
  LinuxPermissionsPlatform(QString autostartFolder, QString executablePath,
                           std::function<bool()> hasMicrophone = {});
  PermissionStatus microphoneStatus() override;
  void requestMicrophone(std::function<void(bool)> answer) override { answer(true); }
  PermissionStatus speechStatus() override;
  void requestSpeech(std::function<void(bool)> answer) override { answer(true); }
  bool launchAtLoginEnabled() override;
  bool setLaunchAtLogin(bool enabled) override;
  void openPrivacySettings() override {}
  void openBrowserExtensionSettings() override {}
  QString entryPath() const;

 private:
  QString folder_;
  QString executable_;
  std::function<bool()> hasMicrophone_;
};

class OnboardingPermissions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int notifications READ notifications NOTIFY changed)
  Q_PROPERTY(int microphone READ microphone NOTIFY changed)
  Q_PROPERTY(int speech READ speech NOTIFY changed)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY changed)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static OnboardingPermissions* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<OnboardingPermissions>(engine);
  }

  // Row states as QML sees them.
  enum RowStatus { Unknown, NotRequested, Granted, Denied, Unavailable };
  Q_ENUM(RowStatus)

  OnboardingPermissions(PermissionsPlatform& platform, NotificationCenter& center,
                        std::function<NotificationManager&()> notifications, QObject* parent = nullptr);

  int notifications() const { return notifications_; }
  int microphone() const { return microphone_; }
  int speech() const { return speech_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  void setLaunchAtLogin(bool enabled);

  Q_INVOKABLE void refreshStatuses();
  Q_INVOKABLE void requestNotificationPermission();
  Q_INVOKABLE void requestMicrophoneAccess();
  Q_INVOKABLE void requestSpeechAuthorization();
  Q_INVOKABLE void openPrivacySettings() { platform_.openPrivacySettings(); }
  Q_INVOKABLE void openBrowserExtensionSettings() { platform_.openBrowserExtensionSettings(); }

 Q_SIGNALS:
  void changed();

 private:
  // Sets the row to granted or denied with the platform's answer (if this page still exists).
  std::function<void(bool)> answerInto(int OnboardingPermissions::* row);

  PermissionsPlatform& platform_;
  NotificationCenter& center_;
  std::function<NotificationManager&()> notificationManager_;
  int notifications_ = Unknown;
  int microphone_ = Unknown;
  int speech_ = Unknown;
  bool launchAtLogin_ = false;
};

}  // namespace mivo
