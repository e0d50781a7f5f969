// GoogleLoopbackSignIn: Google's OAuth sign-in for a desktop application: the system browser
// opens Google's consent page, the answer comes back to a one-shot HTTP listener on
// 127.0.0.1, and the code is exchanged with PKCE (S256). Answers the ID and access tokens.
// One run at a time; cancel() ends a waiting run. Main thread only.
#pragma once

#include <QPointer>
#include <QUrl>
#include <functional>

#include "Data/OutsideWaits.hpp"
#include "Shell/PlatformSignIn.hpp"

class QOAuth2AuthorizationCodeFlow;

namespace mivo {

class GoogleLoopbackSignIn : public GoogleSignInClient {
 public:
  struct Options {
    QUrl authorizationURL{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl tokenURL{QStringLiteral("https://oauth2.googleapis.com/token")};
    QString clientSecret;                      // from the identity configuration; may be empty
    std::function<bool(const QUrl&)> openURL;  // the system browser when empty
  };
  explicit GoogleLoopbackSignIn(Options options);
  ~GoogleLoopbackSignIn() override;

  QCoro::Task<GoogleSignInResult> signIn(QString clientID) override;
  void cancel() override;

  // A PKCE verifier: 64 characters of the unreserved URL alphabet from the secure random source.
  static QString pkceVerifier();
  // base64url (no padding) of the verifier's SHA-256.
  static QString pkceChallenge(const QString& verifier);

 private:
  Options options_;
  QPointer<QObject> run_;  // the waiting run's outcome object
  OutsideWaits waits_;     // the waiting run's wait for its answer, ended by the destruction
};

}  // namespace mivo
