// ShellComposition: the shell's services, created once by the composition root over the
// application's environment: the command hub, the lifecycle sequences, the identity service
// (also the request layer's cloud identity) and sign-in state, the session watch, privacy, product events,
// notifications, the onboarding permissions and the quit gate that holds the quit for the user's
// pending saves. QML reaches them as the singletons of module Mivo.Shell
// (SessionState, AppCommands, PrivacyService, ProductEvents, OnboardingPermissions and this
// object as ShellServices) once exposeTo() has handed them to the engine. Main thread only.
#pragma once

#include <QtQml/qqmlnetworkaccessmanagerfactory.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include "Data/QmlInstance.hpp"

#include "Shell/AccountAPI.hpp"
#include "Shell/AppCommands.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/DeviceSessionWatcher.hpp"
#include "Shell/GoogleLoopbackSignIn.hpp"
#include "Shell/IdentityService.hpp"
#include "Shell/MivoKeymap.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Shell/NotificationManager.hpp"
#include "Shell/OnboardingPermissions.hpp"
#include "Shell/PrivacyService.hpp"
#include "Shell/ProductEventReporter.hpp"
#include "Shell/VornitQRSignInService.hpp"

class QQmlEngine;

namespace mivo {

class DataComposition;
class IdentityCloudBridge;
class QuitGate;

class ShellComposition : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ShellServices)
  QML_SINGLETON
  Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding NOTIFY onboardingChanged)
  Q_PROPERTY(bool isSelfHosted READ isSelfHosted CONSTANT)
  Q_PROPERTY(QString appearance READ appearance CONSTANT)
  Q_PROPERTY(QString productSite READ productSite CONSTANT)
  Q_PROPERTY(bool previewSignIn READ previewSignIn CONSTANT)
  Q_PROPERTY(bool vimMode READ vimModeEnabled NOTIFY vimModeChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static ShellComposition* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<ShellComposition>(engine);
  }

  struct Options {
    std::unique_ptr<IdentityService> identity;               // RestIdentityService when null
    std::unique_ptr<NotificationCenter> notificationCenter;  // the desktop's D-Bus service when null
    std::unique_ptr<PermissionsPlatform> permissions;        // the Linux desktop when null
    QUrl cloudBaseURL;                                       // the request layer's cloud base when empty
    bool previewSignIn = false;                              // "--ui-preview-signin"
  };

  ShellComposition(DataComposition& app, Options options, QObject* parent = nullptr);
  ~ShellComposition() override;

  // Also hands the engine the views' cached network access, which this object keeps: the engine
  // ends before it.
  void exposeTo(QQmlEngine& engine);
  // Start-up rules that run before the window: the first-run backend choice of existing users.
  void applyStartupRules();
  // What a change of account asks of the phone companion host (built above the shell).
  struct CompanionHooks {
    std::function<void()> stop;
    std::function<void()> purgeAttachments;
    std::function<void(std::optional<QString>)> accountChange;
  };
  void setCompanionHooks(CompanionHooks hooks) { companionHooks_ = std::move(hooks); }

  AppCommands& commands() { return commands_; }
  AppLifecycle& lifecycle() { return lifecycle_; }
  AuthService& auth() { return *auth_; }
  IdentityService& identity() { return *identity_; }
  PrivacyService& privacy() { return *privacy_; }
  ProductEventReporter& events() { return *events_; }
  DeviceSessionWatcher& sessionWatch() { return *watcher_; }
  QuitGate& quitGate() { return *quitGate_; }
  NotificationCenter& notificationCenter() { return *center_; }
  // Created on first use.
  NotificationManager& notifications();
  // The Vim keymap of the note editor, loaded on first use.
  MivoKeymap& keymap();

  bool hasCompletedOnboarding() const;
  bool isSelfHosted() const;
  QString appearance() const;
  QString productSite() const;
  bool previewSignIn() const { return previewSignIn_; }

  // A QR sign-in service owned by `owner` (one per sign-in screen).
  Q_INVOKABLE mivo::VornitQRSignInService* newQRSignIn(QObject* owner);
  // The image source of a QR code for `payload` ("image://mivoqr/...").
  Q_INVOKABLE QString qrImageSource(const QString& payload) const;
  // The backdrop's stars: [{x, y, diameter, opacity}].
  Q_INVOKABLE QVariantList backdropStars() const;
  Q_INVOKABLE void openProductPage(const QString& path) const;
  // Whether a modal sheet stands in front of `window` (Shell/ModalSheets.hpp).
  Q_INVOKABLE bool modalSheetOpen(QObject* window) const;
  Q_INVOKABLE QString shapedError(const QString& message) const {
    return AuthService::shapedErrorMessage(message);
  }
  // Prepares an interactive sign-in: configures the identity service and starts the listener.
  // Answers false (with the screen's error text in `error`) when the service cannot start.
  Q_INVOKABLE bool prepareInteractiveSignIn();
  Q_INVOKABLE void startProvisioning();
  // Records "hasCompletedOnboarding" (the flow was skipped or finished).
  Q_INVOKABLE void markOnboardingCompleted();
  Q_INVOKABLE void toggleVimMode();
  // Whether a compiled-in resource exists ("qrc:/..." or ":/...").
  Q_INVOKABLE bool resourceExists(const QString& url) const;
  Q_INVOKABLE bool vimModeEnabled() const;

 Q_SIGNALS:
  void onboardingChanged();
  void vimModeChanged();
  // The account provisioning call after a completed sign-in has ended (success or not).
  void provisioningFinished();

 private:
  DataComposition& app_;
  CompanionHooks companionHooks_;
  AppCommands commands_;
  AppLifecycle lifecycle_;
  std::unique_ptr<IdentityService> identity_;
  std::unique_ptr<IdentityCloudBridge> identityBridge_;
  std::unique_ptr<V2AccountAPI> accountAPI_;
  std::unique_ptr<NotificationCenter> center_;
  std::unique_ptr<PermissionsPlatform> permissions_;
  std::unique_ptr<GoogleLoopbackSignIn> google_;
  UnavailableAppleAuthorization apple_;
  std::unique_ptr<DeviceSessionWatcher> watcher_;
  std::unique_ptr<AuthService> auth_;
  std::unique_ptr<PrivacyService> privacy_;
  std::unique_ptr<ProductEventReporter> events_;
  std::unique_ptr<NotificationManager> notifications_;
  std::unique_ptr<OnboardingPermissions> onboardingPermissions_;
  std::unique_ptr<MivoKeymap> keymap_;
  // The engine does not own its network access factory.
  std::unique_ptr<QQmlNetworkAccessManagerFactory> networkFactory_;
  QUrl cloudBaseURL_;
  bool previewSignIn_;
  std::unique_ptr<QuitGate> quitGate_;
};

}  // namespace mivo
