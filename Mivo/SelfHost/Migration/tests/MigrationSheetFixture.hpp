// A migration sheet over two real servers (one standing in for the cloud), a fake identity
// service with a scripted Google sign-in and the real AuthService: the migrator and the
// sheet's controller as the composition root builds them. Main thread only.
#pragma once

#include <qcoro/qcorotimer.h>
#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "Design/Theme.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationSheetController.hpp"
#include "Shell/AuthService.hpp"
#include "ShellTestSupport.hpp"
#include "TestSupport.hpp"

namespace mivo::testing {

class ScriptedGoogle : public GoogleSignInClient {
 public:
  QCoro::Task<GoogleSignInResult> signIn(QString) override {
    ++runs;
    cancelled = false;
    // A held run waits for the browser's answer, as a person takes time to sign in.
    waiting = true;
    while (held && !cancelled) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    waiting = false;
    if (cancelled) throw PlatformSignInError(QStringLiteral("The sign-in was canceled."));
    if (fail) throw PlatformSignInError(QStringLiteral("The sign-in window could not open."));
    co_return GoogleSignInResult{QStringLiteral("google-id-token"), QStringLiteral("access")};
  }
  void cancel() override { cancelled = true; }
  int runs = 0;
  bool fail = false;
  bool held = false;
  bool waiting = false;
  bool cancelled = false;
};

class MigrationSheetFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)

 public:
  MigrationSheetFixture();
  ~MigrationSheetFixture() override;

  // Serves the migrator and the controller to the engine's singletons.
  void install(QQmlEngine& engine);
  bool start();  // starts both servers and seeds the cloud stand-in

  Q_INVOKABLE void setSelfHostAvailable(bool available);
  Q_INVOKABLE void setSelfHostedMode(bool selfHosted);
  Q_INVOKABLE void signInElsewhere();
  Q_INVOKABLE void setGoogleFails(bool fail) { google.fail = fail; }
  Q_INVOKABLE void setGoogleHeld(bool held) { google.held = held; }
  Q_INVOKABLE bool googleWaiting() const { return google.waiting; }
  Q_INVOKABLE void signOutEverywhere();
  Q_INVOKABLE void setIdentityConfigurable(bool configurable);
  Q_INVOKABLE int localBookmarkCount();
  bool signedIn() const { return identity.currentUser().has_value(); }

  QTemporaryDir dir;
  Theme theme{false};
  ServerProcess cloud{kServerToken};
  ServerProcess local{kServerToken};
  QNetworkAccessManager network;
  std::unique_ptr<UserDefaults> defaults;
  FakeIdentityService identity;
  ScriptedGoogle google;
  std::unique_ptr<AuthService> auth;
  std::unique_ptr<LibraryMigrator> migrator;
  std::unique_ptr<MigrationSheetController> controller;
  bool selfHostAvailable = true;
  bool selfHostedMode = true;

 Q_SIGNALS:
  void changed();
};

}  // namespace mivo::testing
