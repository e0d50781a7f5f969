// IdentityService: the cloud identity service as the sign-in code sees it: its configuration,
// its current user, sign-in with a credential, sign-out, ID tokens, and a state notification
// after every change of the current user. The service itself lies outside this system:
// RestIdentityService speaks its REST calls (the shell's default; unconfigured without an API
// key), tests use a fake.
// Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>

#include "Data/CloudIdentity.hpp"

namespace mivo {

struct IdentityUser {
  QString uid;
  std::optional<QString> email;  // never logged or printed
  bool operator==(const IdentityUser&) const = default;
};

class IdentityService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool isConfigured() const = 0;
  // Configures the service when it can; answers whether it is configured afterwards.
  virtual bool configure() = 0;
  // True while a session kept from an earlier run is still being read after `configure`;
  // `currentUserChanged` follows once it was.
  virtual bool isRestoring() const { return false; }
  virtual std::optional<IdentityUser> currentUser() const = 0;
  // The OAuth client id of the Google provider, when the configuration has one.
  virtual std::optional<QString> oauthClientID() const = 0;

  // Each sign-in answers the signed-in user or throws IdentityError.
  virtual QCoro::Task<IdentityUser> signInWithGoogle(QString idToken, QString accessToken) = 0;
  virtual QCoro::Task<IdentityUser> signInWithCustomToken(QString customToken) = 0;
  virtual QCoro::Task<IdentityUser> signInWithApple(QString identityToken, QString rawNonce) = 0;
  virtual QCoro::Task<void> setDisplayName(QString displayName) = 0;
  // Throws IdentityError.
  virtual void signOut() = 0;
  // The current user's ID token; throws IdentityError.
  virtual QCoro::Task<QString> idToken(bool forceRefresh) = 0;

 Q_SIGNALS:
  // The current user changed (sign-in, sign-out, or a session the service ended itself).
  void currentUserChanged();
};

}  // namespace mivo
