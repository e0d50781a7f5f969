// The platform's interactive sign-in surfaces behind small interfaces: Google's OAuth client
// and the Apple ID authorization. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>
#include <stdexcept>

#include "Data/ServiceError.hpp"

namespace mivo {

// A failure of an interactive sign-in client; `canceled` when the user stopped it.
class PlatformSignInError : public ServiceError {
 public:
  PlatformSignInError(QString description, bool canceled = false)
      : ServiceError(description.toStdString()), description_(std::move(description)), canceled_(canceled) {}
  const QString& description() const { return description_; }
  bool canceled() const { return canceled_; }

 private:
  QString description_;
  bool canceled_;
};

struct GoogleSignInResult {
  std::optional<QString> idToken;
  QString accessToken;
};

class GoogleSignInClient {
 public:
  virtual ~GoogleSignInClient() = default;
  // Runs the interactive sign-in for the OAuth client id; throws PlatformSignInError, and
  // ServiceClosed when the client is destroyed meanwhile.
  virtual QCoro::Task<GoogleSignInResult> signIn(QString clientID) = 0;
  // Ends a run that waits (the user gave up); the run fails as canceled.
  virtual void cancel() = 0;
};

struct AppleAuthorization {
  QByteArray identityToken;  // empty when the credential carries none
  std::optional<QString> givenName, familyName;
};

class AppleAuthorizationProvider {
 public:
  virtual ~AppleAuthorizationProvider() = default;
  // Requests full name and e-mail with the hashed nonce; throws PlatformSignInError.
  virtual QCoro::Task<AppleAuthorization> authorize(QString hashedNonce) = 0;
};

// Apple ID authorization does not exist on this platform.
class UnavailableAppleAuthorization : public AppleAuthorizationProvider {
 public:
  QCoro::Task<AppleAuthorization> authorize(QString) override {
    throw PlatformSignInError(QStringLiteral("not available on this platform"));
  }
};

}  // namespace mivo
