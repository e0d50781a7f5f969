/*
 * Supplies access tokens for Drive, reusing the one in memory while it lasts. When it runs short,
 * accessToken looks for a stored refresh token and lets runFlow exchange it, or has runFlow sign
 * in through the browser if the caller allows that. runFlow builds a new flow object each time,
 * waits for it to settle, then updates the token and its expiry and stores any refresh token it
 * received. Failures reach the caller as BackupSinkError.
 */
#include "SelfHost/Backup/GoogleDriveConnection.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>

#include "Data/NextSignal.hpp"
#include "Data/OffMain.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "SelfHost/Backup/BackupTypes.hpp"

namespace mivo {

GoogleDriveConnection::GoogleDriveConnection(QString configFile, Keychain& keychain, UserDefaults& defaults,
                                             QThreadPool& pool, QNetworkAccessManager& network,
                                             QObject* parent)
    : QObject(parent),
      configFile_(std::move(configFile)),
      keychain_(keychain),
      defaults_(defaults),
      pool_(pool),
      network_(network) {}

GoogleDriveConnection::~GoogleDriveConnection() = default;

// Broken JSON parses to an empty object and so ends as a missing client id. The secret may be
// empty without making the client unusable.
std::optional<GoogleDriveClient> GoogleDriveConnection::readClient(const QString& configFile) {
  QFile file(configFile);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  GoogleDriveClient client;
  client.clientId = object.value(QStringLiteral("clientId")).toString().trimmed();
  client.clientSecret = object.value(QStringLiteral("clientSecret")).toString().trimmed();
  if (client.clientId.isEmpty()) return std::nullopt;
  // The built-in Google addresses stay in place unless the file names a usable one.
  if (const QUrl auth(object.value(QStringLiteral("authorizationUrl")).toString());
      auth.isValid() && !auth.isEmpty())
    client.authorizationUrl = auth;
  if (const QUrl token(object.value(QStringLiteral("tokenUrl")).toString());
      token.isValid() && !token.isEmpty())
    client.tokenUrl = token;
  return client;
}

// Reads the file anew on each call, so a corrected configuration counts without a restart.
std::optional<QString> GoogleDriveConnection::setupProblem() const {
  if (readClient(configFile_)) return std::nullopt;
  return QStringLiteral("Google Drive needs this build\u2019s Google client id in ") + configFile_ +
         QStringLiteral(".");
}

// Tries the cheapest way first: the token in memory, then the stored refresh token, then the
// browser. A caller that is not interactive never gets as far as the browser and receives an error
// instead.
QCoro::Task<QString> GoogleDriveConnection::accessToken(bool interactive) {
  // The margin keeps a token from running out during the request it is meant for: with 61 seconds
  // left it is reused, with 60 it is renewed.
  if (!token_.isEmpty() && expires_.isValid() && QDateTime::currentDateTimeUtc().secsTo(expires_) > 60)
    co_return token_;
  if (const auto problem = setupProblem()) throw BackupSinkError::notConfigured(*problem);
  // The work on the pool captures just this reference, not the connection object.
  Keychain& keychain = keychain_;
  auto work1 = [&keychain] {
    return keychain.read(QString::fromLatin1(kSelfHostKeychainService),
                         QString::fromLatin1(kGoogleDriveRefreshTokenAccount), KeychainKind::dataProtection);
  };
  const KeychainRead stored = co_await offMain(pool_, std::move(work1));
  // An entry that exists but is empty counts as no refresh token.
  const bool haveRefresh = stored.status == KeychainStatus::success && !stored.data.isEmpty();
  if (!haveRefresh && !interactive)
    throw BackupSinkError::notConfigured(
        QStringLiteral("Mivo isn\u2019t connected to Google Drive. Choose Google Drive again in Settings."));
  if (haveRefresh) {
    try {
      co_return co_await runFlow(true);
    } catch (const BackupSinkError&) {
      // A refused refresh is final in the background. An interactive caller goes on to a new
      // sign-in, started after the handler because a coroutine cannot co_await inside a catch
      // block.
      if (!interactive) throw;
    }
  }
  co_return co_await runFlow(false);
}

// Runs one exchange to its end, either with the refresh token or as a full browser sign-in, and
// records the result. Both kinds share the setup and the wait; they differ in how they start and
// how long they may take.
QCoro::Task<QString> GoogleDriveConnection::runFlow(bool refresh) {
  const GoogleDriveClient client = *readClient(configFile_);
  // Replacing the member destroys the previous flow and, as its child, the previous reply handler
  // with its listening port.
  flow_ = std::make_unique<QOAuth2AuthorizationCodeFlow>(&network_);
  QOAuth2AuthorizationCodeFlow& flow = *flow_;
  flow.setAuthorizationUrl(client.authorizationUrl);
  flow.setAccessTokenUrl(client.tokenUrl);
  flow.setClientIdentifier(client.clientId);
  flow.setClientIdentifierSharedKey(client.clientSecret);
  flow.setScope(QString::fromLatin1(kGoogleDriveScope));
  // Google hands a refresh token only to an offline, consented sign-in.
  flow.setModifyParametersFunction([](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
    if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
      parameters->replace(QStringLiteral("access_type"), QStringLiteral("offline"));
      parameters->replace(QStringLiteral("prompt"), QStringLiteral("consent"));
    }
  });
  // Port 0 lets the system pick a free one. The flow owns the handler as its parent.
  auto* handler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, &flow);
  handler->setCallbackText(QStringLiteral("Mivo is connected to Google Drive. You can close this window."));
  flow.setReplyHandler(handler);
  QObject::connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &QDesktopServices::openUrl);

  if (refresh) {
    const KeychainRead stored =
        keychain_.read(QString::fromLatin1(kSelfHostKeychainService),
                       QString::fromLatin1(kGoogleDriveRefreshTokenAccount), KeychainKind::dataProtection);
    flow.setRefreshToken(QString::fromUtf8(stored.data));
    flow.refreshAccessToken();
  } else {
    flow.grant();
  }
  // Ends with a token, or with the flow back at "not authenticated" (refused or failed); a sign-in
  // left unanswered in the browser, or a token request without an answer, gives up.
  const auto limit = refresh ? std::chrono::seconds(30) : std::chrono::seconds(300);
  // Intermediate states just lead to another wait. The limit applies to each wait and not to their
  // sum.
  while (flow.status() != QAbstractOAuth::Status::Granted) {
    const auto status = co_await nextSignal(&flow, &QAbstractOAuth::statusChanged, limit);
    if (!status || *status == QAbstractOAuth::Status::NotAuthenticated)
      throw BackupSinkError::accountUnavailable(QStringLiteral(
          "Google didn\u2019t let Mivo use Google Drive. Choose Google Drive again in Settings."));
  }
  token_ = flow.token();
  // When the answer gives no expiry, 50 minutes are assumed. UTC matches the comparison in
  // accessToken.
  expires_ = flow.expirationAt().isValid() ? flow.expirationAt().toUTC()
                                           : QDateTime::currentDateTimeUtc().addSecs(3000);
  const QString refreshToken = flow.refreshToken();
  // An answer may come without a refresh token; the stored one is then left alone.
  if (!refreshToken.isEmpty()) {
    Keychain& keychain = keychain_;
    auto work2 = [&keychain, refreshToken] {
      const QString service = QString::fromLatin1(kSelfHostKeychainService);
      const QString account = QString::fromLatin1(kGoogleDriveRefreshTokenAccount);
      // The old entry is removed first so that the new token takes its place under the same
      // service and account.
      keychain.remove(service, account, KeychainKind::dataProtection, nullptr);
      keychain.add(service, account, refreshToken.toUtf8(),
                   KeychainAccessibility::afterFirstUnlockThisDeviceOnly, nullptr);
    };
    co_await offMain(pool_, std::move(work2));
  }
  defaults_.setString(QStringLiteral("backup.googleDriveConnected"), QStringLiteral("true"));
  co_return token_;
}

}  // namespace mivo
