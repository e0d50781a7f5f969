// RestIdentityService: the cloud identity service over its REST calls: sign-in with a Google
// credential, a custom token or an Apple credential, ID tokens renewed from the refresh token,
// and sign-out. Configured from the settings ("identity.apiKey", "identity.baseURL",
// "identity.tokenURL", "identity.googleClientID"); unconfigured without an API key. The refresh
// token lives in the keychain, never in the settings; the keychain is asked on the pool (it may
// wait for the user to answer a prompt), never on the main thread. Its destruction ends the calls
// under way first: each throws ServiceClosed (a stop, not a failure of the sign-in) before the
// destructor returns. Main thread only.
#pragma once

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QUrl>
#include <memory>

#include "Data/OutsideWaits.hpp"
#include "Shell/IdentityService.hpp"

class QThreadPool;

namespace mivo {

class Keychain;
class UserDefaults;

class RestIdentityService : public IdentityService {
  Q_OBJECT
 public:
  RestIdentityService(UserDefaults& defaults, Keychain& keychain, QThreadPool& pool,
                      QObject* parent = nullptr);
  RestIdentityService(const RestIdentityService&) = delete;
  RestIdentityService& operator=(const RestIdentityService&) = delete;
  ~RestIdentityService() override;

  bool isConfigured() const override { return configured_; }
  // The session kept from an earlier run is read afterwards: `isRestoring` until it is.
  bool configure() override;
  bool isRestoring() const override { return restoring_; }
  std::optional<IdentityUser> currentUser() const override { return user_; }
  std::optional<QString> oauthClientID() const override;
  QCoro::Task<IdentityUser> signInWithGoogle(QString idToken, QString accessToken) override;
  QCoro::Task<IdentityUser> signInWithCustomToken(QString customToken) override;
  QCoro::Task<IdentityUser> signInWithApple(QString identityToken, QString rawNonce) override;
  QCoro::Task<void> setDisplayName(QString displayName) override;
  // Ends the session at once; the stored refresh token goes on the pool. Without the user id in
  // the settings a token left by a failed removal is never restored, and the next start removes it.
  void signOut() override;
  QCoro::Task<QString> idToken(bool forceRefresh) override;

 private:
  QCoro::Task<QJsonObject> post(QUrl url, QByteArray body, QByteArray contentType);
  QCoro::Task<IdentityUser> signInWithIdp(QString postBody);
  IdentityUser adopt(const QJsonObject& answer);
  QUrl endpoint(const QString& method) const;
  QCoro::Task<void> restoreSession();
  // Stores the refresh token (none: removes it) on the pool; the last one asked for stays.
  void storeRefreshToken(std::optional<QString> token);

  struct TokenWrites;
  UserDefaults& defaults_;
  Keychain& keychain_;
  QThreadPool& pool_;
  std::shared_ptr<TokenWrites> writes_;
  bool restoring_ = false;
  QNetworkAccessManager network_;
  OutsideWaits calls_;  // the requests under way
  bool configured_ = false;
  QString apiKey_;
  QUrl baseURL_, tokenURL_;
  std::optional<IdentityUser> user_;
  QString idToken_, refreshToken_;
  QDateTime idTokenExpiry_;
  quint64 session_ = 0;  // counts sign-ins and sign-outs
};

}  // namespace mivo
