// WindowGate: which gate the window shows (sign-in, loading, backend choice or the main
// content) and what stands in front of the content: the onboarding, the age gate and the
// confirmation that turns this machine into the server after the account's profile asked for
// it. It keeps the backend choice in the user defaults and runs the account check that makes it
// for a signed-in user who has not chosen. The window controller tells it when the account
// changes; it says when a backend was chosen, and the controller reloads for it. QML reads it as
// the singleton WindowGate. Main thread; its task stops without reporting when the gate is gone.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

#include "Data/QmlInstance.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class UserDefaults;

// Set once the user has finished (or skipped) onboarding.
inline constexpr const char* kCompletedOnboardingKey = "hasCompletedOnboarding";

class WindowGate : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(Gate gate READ gate NOTIFY changed)
  Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY changed)
  // The tour is about to show: the window keeps the page out of sight meanwhile, so that the tour
  // never comes up over a page the user has begun to use.
  Q_PROPERTY(bool onboardingScheduled READ isOnboardingScheduled NOTIFY onboardingChanged)
  Q_PROPERTY(bool needsAgeGate READ needsAgeGate NOTIFY changed)
  Q_PROPERTY(bool showProfileSelfHostConfirmation READ showProfileSelfHostConfirmation NOTIFY changed)
  Q_PROPERTY(QString accountMenuTitle READ accountMenuTitle NOTIFY changed)
  Q_PROPERTY(QString backendMode READ backendModeRaw NOTIFY changed)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static WindowGate* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<WindowGate>(engine); }

  // Capitalised so that QML reads them as WindowGate.SignIn and so on.
  enum class Gate { SignIn, Loading, BackendChoice, Main };
  Q_ENUM(Gate)

  WindowGate(AccountPort& account, WindowServicesPort& services, UserDefaults& defaults,
             QStringList launchArguments, QObject* parent = nullptr);

  Gate gate() const;
  QString accountMenuTitle() const;

  // The stored backend mode ("cloud" unless set) and whether the user chose it.
  QString backendModeRaw() const;
  bool backendModeChosen() const;
  void recordBackendModeChosen();
  // The user whose account record was checked for a backend mode (none: no user).
  std::optional<std::optional<QString>> backendModeCheckedFor() const { return backendModeCheckedFor_; }
  Q_INVOKABLE void chooseCloudBackend();
  Q_INVOKABLE void chooseSelfHostedBackend();
  Q_INVOKABLE void confirmProfileSelfHost();
  Q_INVOKABLE void declineProfileSelfHost();
  bool showProfileSelfHostConfirmation() const { return showProfileSelfHostConfirmation_; }
  // While the loading gate shows for a signed-in user without a backend choice, asks the
  // account record for its mode, once per user id.
  void checkAccountBackendModeIfNeeded();

  bool showOnboarding() const { return showOnboarding_; }
  void setShowOnboarding(bool show);
  // Onboarding shows half a second after an account appears, unless the account changes first
  // or the window no longer shows the main content by then.
  void scheduleOnboardingIfNeeded(const std::optional<QString>& ownerID);
  bool isOnboardingScheduled() const { return onboardingTimer_.isActive(); }

  bool needsAgeGate() const { return needsAgeGate_; }
  void setNeedsAgeGate(bool needs);
  Q_INVOKABLE void completeAgeGate();
  // Signs out (a failure leaves the account as it is); the gate closes in any case.
  Q_INVOKABLE void blockAgeGate();

  // Repaints what binds to the gate after a change it did not make (the account's).
  void notifyChanged() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();
  // The onboarding showed or closed; the pairing nudge waits for it.
  void onboardingChanged();
  // A backend was chosen, by the user or by the account's profile.
  void backendChosen();

 private:
  bool boolSetting(const char* key) const;
  void setBoolSetting(const char* key, bool value);
  QCoro::Task<void> checkAccountBackendMode(std::optional<QString> uid);

  AccountPort& account_;
  WindowServicesPort& services_;
  UserDefaults& defaults_;
  QStringList launchArguments_;
  bool showOnboarding_ = false;
  bool needsAgeGate_ = false;
  bool showProfileSelfHostConfirmation_ = false;
  std::optional<std::optional<QString>> backendModeCheckedFor_;
  std::optional<std::optional<QString>> backendCheckRunningFor_;
  QTimer onboardingTimer_;
  std::optional<QString> onboardingOwner_;
};

}  // namespace mivo
