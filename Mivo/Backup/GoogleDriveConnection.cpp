/*
 * Hands out one cached access token, renewing it when it nears expiry. accessToken answers from
 * the cache or runs obtain, which tries the stored refresh token first and falls back to signIn
 * for an interactive caller. Both routes end in keep, which fills the cache, stores a changed
 * grant and marks the account connected. Callers that find a flow running sleep on flowEnded and
 * then read the result fields, so those fields have to be set before the signal goes out.
 */
#include "Backup/GoogleDriveConnection.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>
#include <QUrlQuery>

#include "Backup/BackupTypes.hpp"
#include "Backup/GoogleDriveBackupSink.hpp"
#include "Data/BoundedReplyBody.hpp"
#include "Data/OffMain.hpp"
#include "Data/ReplyFinished.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "mivo_base/answer_budget.hpp"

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

// The waits are ended in the destructor's body, while the fields are still alive, because the
// resumed coroutines write to them.
GoogleDriveConnection::~GoogleDriveConnection() { stop(); }

// Text that is not a JSON object parses to an empty object and so counts as no client. An empty
// secret is accepted; an empty or all-blank id is not.
std::optional<GoogleDriveClient> GoogleDriveConnection::readClient(const QString& configFile) {
  QFile file(configFile);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  GoogleDriveClient client;
  client.clientId = object.value(QStringLiteral("clientId")).toString().trimmed();
  client.clientSecret = object.value(QStringLiteral("clientSecret")).toString().trimmed();
  if (client.clientId.isEmpty()) return std::nullopt;
  // An address that is absent, empty or invalid leaves the struct's default endpoint in place.
  if (const QUrl auth(object.value(QStringLiteral("authorizationUrl")).toString());
      auth.isValid() && !auth.isEmpty())
    client.authorizationUrl = auth;
  if (const QUrl token(object.value(QStringLiteral("tokenUrl")).toString());
      token.isValid() && !token.isEmpty())
    client.tokenUrl = token;
  return client;
}

std::optional<QString> GoogleDriveConnection::setupProblem() const {
  if (readClient(configFile_)) return std::nullopt;
  return QStringLiteral("Google Drive needs this build\u2019s Google client id in ") + configFile_ +
         QStringLiteral(".");
}

// The margin keeps a token from running out during the request it is fetched for: with 61 seconds
// left it is reused, with 60 it is renewed.
bool GoogleDriveConnection::hasFreshToken() const {
  return !token_.isEmpty() && expires_.isValid() && QDateTime::currentDateTimeUtc().secsTo(expires_) > 60;
}

GoogleDriveClient GoogleDriveConnection::configuredClient() const {
  std::optional<GoogleDriveClient> client = readClient(configFile_);
  if (!client)
    throw BackupSinkError::notConfigured(QStringLiteral(
        "This build has no Google client configuration, so Google Drive backup is unavailable."));
  return std::move(*client);
}

// Members are returned by copy: the task's promise takes what it is given by move.
QCoro::Task<QString> GoogleDriveConnection::accessToken(bool interactive) {
  if (hasFreshToken()) co_return QString(token_);
  (void)configuredClient();
  // One flow at a time: a caller arriving meanwhile takes that flow's token, or its failure.
  while (flowRunning_) {
    // The number the running flow will have once it ends. If the count is 4 now, only a wake-up at
    // 5 belongs to the awaited flow; at any other count the fields may tell of a different one, so
    // the loop looks again.
    const quint64 awaited = flowGeneration_ + 1;
    // Longer than the 300 second wait in signIn, so a sign-in left unanswered normally fails
    // first. Running into this limit is no failure: the loop checks again and waits on if a flow
    // still runs.
    const SignalWait wait = co_await signalOrEnd(*this, &GoogleDriveConnection::flowEnded, calls_.ref(),
                                                 std::chrono::seconds(330));
    if (wait == SignalWait::ended) throw ServiceClosed();
    if (wait == SignalWait::timedOut || flowGeneration_ != awaited) continue;
    if (flowToken_) co_return QString(*flowToken_);
    // An interactive caller does not take over the failure. It leaves the loop once no flow runs
    // and starts its own, which may open the browser.
    if (flowFailure_ && !interactive) throw *flowFailure_;
  }
  // Stopped: no flow starts (a caller that waited for the one stopped ends with it).
  if (calls_.ended()) throw ServiceClosed();
  // Nothing suspends between the loop's last check and this line, so two callers on the main
  // thread cannot both start a flow.
  flowRunning_ = true;
  flowFailure_.reset();
  flowToken_.reset();
  // The connection may be destroyed while obtain is suspended, so members are touched afterwards
  // only if this pointer still holds.
  const QPointer<GoogleDriveConnection> alive(this);
  try {
    QString token = co_await obtain(interactive);
    if (alive) {
      // The result, the flag and the count all change before the signal, since a woken waiter
      // reads all three.
      flowToken_ = token;
      flowRunning_ = false;
      ++flowGeneration_;
      Q_EMIT flowEnded();
    }
    co_return token;
  } catch (const BackupSinkError& error) {
    if (alive) {
      flowRunning_ = false;
      ++flowGeneration_;
      flowFailure_ = error;
      Q_EMIT flowEnded();
    }
    throw;
  } catch (...) {
    // Other exceptions, ServiceClosed among them, leave both result fields empty. A waiter then
    // finds nothing to share, goes round the loop and meets the stop check or starts its own flow.
    if (alive) {
      flowRunning_ = false;
      ++flowGeneration_;
      Q_EMIT flowEnded();
    }
    throw;
  }
}

QCoro::Task<QString> GoogleDriveConnection::obtain(bool interactive) {
  // The job captures the keychain itself and not this, so the pool thread reads no field of the
  // connection.
  Keychain& keychain = keychain_;
  auto read = [&keychain] {
    return keychain.read(QString::fromLatin1(kSelfHostKeychainService),
                         QString::fromLatin1(kGoogleDriveRefreshTokenAccount), KeychainKind::dataProtection);
  };
  const KeychainRead stored = co_await offMain(pool_, std::move(read));
  const bool haveRefresh = stored.status == KeychainStatus::success && !stored.data.isEmpty();
  if (!haveRefresh && !interactive)
    throw BackupSinkError::notConfigured(QStringLiteral(
        "Mivo isn\u2019t connected to Google Drive. Choose Google Drive again in Settings to reconnect."));
  if (haveRefresh) {
    try {
      co_return co_await refreshAccess(QString::fromUtf8(stored.data));
    } catch (const BackupSinkError& error) {
      // Only a refused grant may lead on to a new sign-in. Other kinds, such as the transport
      // error for an oversized answer, go to the caller and leave the connected flag alone.
      if (error.kind() != BackupSinkError::Kind::accountUnavailable) throw;
      if (!interactive) {
        // Google no longer takes the stored grant: the account is no longer connected.
        defaults_.setString(QStringLiteral("backup.googleDriveConnected"), QStringLiteral("false"));
        throw;
      }
    }
  }
  co_return co_await signIn();
}

QCoro::Task<QString> GoogleDriveConnection::refreshAccess(QString refreshToken) {
  const GoogleDriveClient client = configuredClient();
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  // QUrlQuery leaves a plus sign as it is, and form decoding would turn it into a space. Encoding
  // first sends a+b as a%2Bb.
  form.addQueryItem(QStringLiteral("refresh_token"),
                    QString::fromLatin1(QUrl::toPercentEncoding(refreshToken)));
  form.addQueryItem(QStringLiteral("client_id"),
                    QString::fromLatin1(QUrl::toPercentEncoding(client.clientId)));
  if (!client.clientSecret.isEmpty())
    form.addQueryItem(QStringLiteral("client_secret"),
                      QString::fromLatin1(QUrl::toPercentEncoding(client.clientSecret)));
  QNetworkRequest request(client.tokenUrl);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setTransferTimeout(30000);
  QNetworkReply* raw = network_.post(request, form.query(QUrl::FullyEncoded).toLatin1());
  // The reply is released on every way out, throws included, and through the event loop because
  // its own signal may still be on the stack.
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      raw, [](QNetworkReply* r) { r->deleteLater(); });
  BoundedReplyBody body(*raw, static_cast<qint64>(mivo_base::answer_budget::kServiceGrant));
  if (!co_await replyDone(*raw, calls_.ref())) {
    raw->abort();
    throw ServiceClosed();
  }
  if (body.tooLarge()) throw BackupSinkError::transport(QString::fromUtf8(kGoogleAnswerTooLarge));
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QJsonObject answer = QJsonDocument::fromJson(body.take()).object();
  const QString token = answer.value(QStringLiteral("access_token")).toString();
  if (status < 200 || status > 299 || token.isEmpty())
    throw BackupSinkError::accountUnavailable(QStringLiteral("Google refused to refresh Mivo's access."));
  // A missing or non-numeric lifetime counts as 3000 seconds, so hasFreshToken accepts the token
  // for about 2940.
  const int expiresIn = answer.value(QStringLiteral("expires_in")).toInt(3000);
  co_return co_await keep(token, QDateTime::currentDateTimeUtc().addSecs(expiresIn),
                          answer.value(QStringLiteral("refresh_token")).toString(), refreshToken);
}

QCoro::Task<QString> GoogleDriveConnection::keep(QString token, QDateTime expires, QString newRefreshToken,
                                                 QString oldRefreshToken) {
  // Cached before the keychain write, so callers arriving during that write already get the new
  // token.
  token_ = token;
  expires_ = expires;
  if (!newRefreshToken.isEmpty() && newRefreshToken != oldRefreshToken) {
    Keychain& keychain = keychain_;
    // Written in place: a failed write keeps the grant stored before it.
    auto write = [&keychain, newRefreshToken] {
      keychain.addOrUpdate(QString::fromLatin1(kSelfHostKeychainService),
                           QString::fromLatin1(kGoogleDriveRefreshTokenAccount), newRefreshToken.toUtf8(),
                           KeychainAccessibility::afterFirstUnlockThisDeviceOnly, nullptr);
    };
    co_await offMain(pool_, std::move(write));
  }
  defaults_.setString(QStringLiteral("backup.googleDriveConnected"), QStringLiteral("true"));
  co_return token;
}

QCoro::Task<QString> GoogleDriveConnection::signIn() {
  const GoogleDriveClient client = configuredClient();
  // Held in a member so that the flow outlives the suspension below; a later sign-in replaces it,
  // and its reply handler goes with it.
  flow_ = std::make_unique<QOAuth2AuthorizationCodeFlow>(&network_);
  QOAuth2AuthorizationCodeFlow& flow = *flow_;
  flow.setAuthorizationUrl(client.authorizationUrl);
  flow.setAccessTokenUrl(client.tokenUrl);
  flow.setClientIdentifier(client.clientId);
  flow.setClientIdentifierSharedKey(client.clientSecret);
  flow.setScope(QString::fromLatin1(kGoogleDriveScope));
  // Google hands a refresh token only to an offline, consented sign-in.
  flow.setModifyParametersFunction([](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
    // The token request passes through here too and is left unchanged.
    if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
      parameters->replace(QStringLiteral("access_type"), QStringLiteral("offline"));
      parameters->replace(QStringLiteral("prompt"), QStringLiteral("consent"));
    }
  });
  // Port 0 lets the system pick a free port.
  auto* handler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, &flow);
  handler->setCallbackText(QStringLiteral("Mivo is connected to Google Drive. You can close this window."));
  flow.setReplyHandler(handler);
  const BrowserOpener open =
      openBrowser_ ? openBrowser_ : BrowserOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
  QObject::connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &flow,
                   [open](const QUrl& url) { open(url); });
  flow.grant();
  // Ends with a token, or with the flow back at "not authenticated" (refused or failed); a sign-in
  // left unanswered in the browser gives up.
  while (flow.status() != QAbstractOAuth::Status::Granted) {
    // Each status change starts a new 300 second wait, and an intermediate status simply goes
    // round again.
    const SignalWait wait =
        co_await signalOrEnd(flow, &QAbstractOAuth::statusChanged, calls_.ref(), std::chrono::seconds(300));
    if (wait == SignalWait::ended) throw ServiceClosed();
    if (wait == SignalWait::timedOut || flow.status() == QAbstractOAuth::Status::NotAuthenticated)
      throw BackupSinkError::notConfigured(QStringLiteral("Google sign-in did not complete."));
  }
  const QDateTime expires = flow.expirationAt().isValid() ? flow.expirationAt().toUTC()
                                                          : QDateTime::currentDateTimeUtc().addSecs(3000);
  // With an empty old token, whatever refresh token the sign-in brought is stored.
  co_return co_await keep(flow.token(), expires, flow.refreshToken(), QString());
}

}  // namespace mivo
