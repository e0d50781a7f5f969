// RestIdentityService: the cloud identity service over its REST calls: sign-in with a Google
// credential, a custom token or an Apple credential, ID tokens renewed from the refresh token,
// and sign-out. Configured from the settings ("identity.apiKey", "identity.baseURL",
// "identity.tokenURL", "identity.googleClientID"); unconfigured without an API key. The refresh
// token lives in the keychain, never in the settings. Main thread only.
#pragma once

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QUrl>

#include "Shell/IdentityService.hpp"

namespace mivo {

class Keychain;
class UserDefaults;

class RestIdentityService : public IdentityService {
  Q_OBJECT
 public:
  RestIdentityService(UserDefaults& defaults, Keychain& keychain, QObject* parent = nullptr);

  bool isConfigured() const override { return configured_; }
  bool configure() override;
  std::optional<IdentityUser> currentUser() const override { return user_; }
  std::optional<QString> oauthClientID() const override;
  QCoro::Task<IdentityUser> signInWithGoogle(QString idToken, QString accessToken) override;
  QCoro::Task<IdentityUser> signInWithCustomToken(QString customToken) override;
  QCoro::Task<IdentityUser> signInWithApple(QString identityToken, QString rawNonce) override;
  QCoro::Task<void> setDisplayName(QString displayName) override;
  void signOut() override;
  QCoro::Task<QString> idToken(bool forceRefresh) override;

 private:
  QCoro::Task<QJsonObject> post(QUrl url, QByteArray body, QByteArray contentType);
  QCoro::Task<IdentityUser> signInWithIdp(QString postBody);
  IdentityUser adopt(const QJsonObject& answer);
  QUrl endpoint(const QString& method) const;

  UserDefaults& defaults_;
  Keychain& keychain_;
  QNetworkAccessManager network_;
  bool configured_ = false;
  QString apiKey_;
  QUrl baseURL_, tokenURL_;
  std::optional<IdentityUser> user_;
  QString idToken_, refreshToken_;
  QDateTime idTokenExpiry_;
  quint64 session_ = 0;  // counts sign-ins and sign-outs
};

}  // namespace mivo
