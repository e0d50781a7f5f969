// SessionAccountPort: the main window's account port over the shell's sign-in state. In cloud
// mode the signed-in identity and its owner id; in self-host mode no sign-in is needed: the
// local account is present at once and owns the library while the local server runs. The age
// check asks the privacy service (cloud accounts only). Main thread.
#pragma once

#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class AuthService;
class PrivacyService;
class UserDefaults;

class SessionAccountPort : public AccountPort {
  Q_OBJECT
 public:
  SessionAccountPort(AuthService& auth, PrivacyService& privacy, UserDefaults& defaults,
                     QObject* parent = nullptr);

  bool isAuthenticated() const override;
  bool isLoading() const override;
  std::optional<MainWindowUser> currentUser() const override;
  std::optional<QString> activeOwnerID() const override;
  bool didStartInteractiveSignIn() const override;
  std::optional<MainWindowUser> identityUser() const override;
  void signOutAndResetBackend() override;
  QCoro::Task<bool> checkAgeVerification() override;

 private:
  bool selfHosted() const;

  AuthService& auth_;
  PrivacyService& privacy_;
  UserDefaults& defaults_;
};

}  // namespace mivo
