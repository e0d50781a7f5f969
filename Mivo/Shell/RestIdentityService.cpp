/*
 * Signs users in over HTTP and keeps the session: the user id in the settings, the refresh token
 * in the keychain and the ID token in memory. The sign-in methods build a body, send it through
 * post() and hand the answer to adopt(), which stores the tokens and announces a change of user;
 * idToken() renews through the same two methods. Because a sign-in or sign-out can happen during a
 * wait, restoreSession() and idToken() compare session_ before and after theirs. Keychain work
 * runs on the pool, with writes ordered by the numbers in TokenWrites.
 */
#include "Shell/RestIdentityService.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

#include "Data/BoundedReplyBody.hpp"
#include "Data/OffMain.hpp"
#include "Data/ReplyFinished.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Platform/Keychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/answer_budget.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

// Service and account together name the keychain entry: changing either puts tokens already stored
// out of reach, and the next start finds no session.
const QString kIdentityKeychainService = QStringLiteral("com.ondrel.MivoMac.identity");
const QString kRefreshAccount = QStringLiteral("refresh-token");
const QString kUIDKey = QStringLiteral("identity.uid");

}  // namespace

// The writes of the refresh token run on the pool in any order: each carries the number it was
// asked with, and one asked before the last written is dropped.
struct RestIdentityService::TokenWrites {
  quint64 asked = 0;  // main thread only
  mivo_base::Mutex mutex;
  quint64 written GUARDED_BY(mutex) = 0;
};

RestIdentityService::RestIdentityService(UserDefaults& defaults, Keychain& keychain, QThreadPool& pool,
                                         QObject* parent)
    : IdentityService(parent),
      defaults_(defaults),
      keychain_(keychain),
      pool_(pool),
      writes_(std::make_shared<TokenWrites>()) {}

// The waits in post() are ended here, while network_ and the other members they use still exist.
RestIdentityService::~RestIdentityService() { calls_.end(); }

bool RestIdentityService::configure() {
  // The key and the addresses are taken once; later edits of those settings are not read by a
  // configured object.
  if (configured_) return true;
  const auto key = defaults_.string(QStringLiteral("identity.apiKey"));
  if (!key || key->isEmpty()) return false;
  apiKey_ = *key;
  baseURL_ = QUrl(defaults_.string(QStringLiteral("identity.baseURL"))
                      .value_or(QStringLiteral("https://identitytoolkit.googleapis.com/v1")));
  tokenURL_ = QUrl(defaults_.string(QStringLiteral("identity.tokenURL"))
                       .value_or(QStringLiteral("https://securetoken.googleapis.com/v1/token")));
  configured_ = true;
  // The coroutine runs to its first wait before control returns here, and dropping the task does
  // not cancel it.
  auto restore = restoreSession();
  return true;
}

// A session kept from an earlier run: its user id and, in the keychain, its refresh token. A
// sign-in or sign-out while the keychain is asked decides instead.
QCoro::Task<void> RestIdentityService::restoreSession() {
  restoring_ = true;
  const std::optional<QString> uid = defaults_.string(kUIDKey);
  const quint64 session = session_;
  const QPointer<RestIdentityService> self(this);
  // A local reference keeps `this` out of the pool's lambda, since the service may be destroyed
  // while the keychain is asked.
  Keychain& keychain = keychain_;
  const KeychainRead stored = co_await offMain(pool_, [&keychain] {
    return keychain.read(kIdentityKeychainService, kRefreshAccount, KeychainKind::dataProtection);
  });
  // self is tested first, because the other two conditions read members of an object that may be
  // gone.
  if (!self || session != session_ || !restoring_) co_return;
  restoring_ = false;
  // A failed or empty read counts as no token. A user id without a token restores nobody, but
  // stays in the settings.
  const bool found = stored.status == KeychainStatus::success && !stored.data.isEmpty();
  if (uid && found) {
    // Only the refresh token is kept between runs, so idToken_ is still empty and the first
    // idToken() call renews it.
    user_ = IdentityUser{*uid, std::nullopt};
    refreshToken_ = QString::fromUtf8(stored.data);
  } else if (!uid && found) {
    storeRefreshToken(std::nullopt);  // left by a sign-out whose removal failed
  }
  // Sent even when no user was found, so that listeners learn the restore has ended.
  Q_EMIT currentUserChanged();
}

void RestIdentityService::storeRefreshToken(std::optional<QString> token) {
  const quint64 number = ++writes_->asked;
  // The task shares ownership of the counters, which may have to outlive the service; the keychain
  // is held by reference and must outlive the task.
  auto write = offMain(pool_, [&keychain = keychain_, writes = writes_, number, token = std::move(token)] {
    // Held through the keychain call, so that two writes cannot overlap and the number matches
    // what was last attempted.
    const mivo_base::MutexLock lock(writes->mutex);
    // Say a sign-in asks as number 4 and a sign-out as number 5. If 5 runs first, written becomes
    // 5, and 4 returns here instead of putting the token back.
    if (number < writes->written) return;
    writes->written = number;
    int code = 0;
    // Written in place: a failed write keeps the session stored before it.
    if (token)
      keychain.addOrUpdate(kIdentityKeychainService, kRefreshAccount, token->toUtf8(),
                           KeychainAccessibility::afterFirstUnlockThisDeviceOnly, &code);
    else
      keychain.remove(kIdentityKeychainService, kRefreshAccount, KeychainKind::dataProtection, &code);
  });
}

std::optional<QString> RestIdentityService::oauthClientID() const {
  const auto id = defaults_.string(QStringLiteral("identity.googleClientID"));
  return id && !id->isEmpty() ? id : std::nullopt;
}

QUrl RestIdentityService::endpoint(const QString& method) const {
  // A base ending in /v1 and the method "update" give a path ending in /v1/accounts:update.
  QUrl url(baseURL_.toString() + QStringLiteral("/accounts:") + method);
  url.setQuery(QUrlQuery{{QStringLiteral("key"), apiKey_}});
  return url;
}

// Returns the JSON object of a 2xx answer and throws for other outcomes: IdentityError for a
// failure, ServiceClosed when the service is being destroyed. The arguments are taken by value
// because the coroutine keeps using them after its caller's temporaries are gone.
QCoro::Task<QJsonObject> RestIdentityService::post(QUrl url, QByteArray body, QByteArray contentType) {
  if (!configured_) throw IdentityError(0, "The sign-in service is not configured");
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  request.setTransferTimeout(30000);
  QNetworkReply* raw = network_.post(request, body);
  // Released through the event loop, since this coroutine may be resumed from one of the reply's
  // own signals, where deleting it at once would be an error.
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      raw, [](QNetworkReply* r) { r->deleteLater(); });
  BoundedReplyBody bounded(*raw, static_cast<qint64>(mivo_base::answer_budget::kServiceGrant));
  // False means the wait was ended by the destructor, so only locals are touched from here on.
  if (!co_await replyDone(*raw, calls_.ref())) {
    raw->abort();
    throw ServiceClosed();
  }
  // Comes before the status test, so that an oversized answer is reported as such whatever its
  // status.
  if (bounded.tooLarge())
    throw IdentityError(
        17020, "The sign-in service sent a larger answer than Mivo accepts; Mivo stopped reading it.");
  // Without an HTTP answer, as after a timeout or a refused connection, the attribute is unset and
  // status is 0, which takes the error branch below.
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A body that is not a JSON object becomes an empty object: an error then falls back to Qt's
  // text, and a sign-in is refused by adopt().
  const QJsonObject answer = QJsonDocument::fromJson(bounded.take()).object();
  if (status < 200 || status > 299) {
    const QString message =
        answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    // The service's session-ending answers map to its documented error codes.
    const int code =
        message == QStringLiteral("USER_DISABLED")   ? 17005
        : message == QStringLiteral("TOKEN_EXPIRED") ? 17021
        : message == QStringLiteral("INVALID_REFRESH_TOKEN") || message == QStringLiteral("USER_NOT_FOUND")
            ? 17017
            : 17020;
    // Qt's own text names the address, whose query carries the service's key: named without it,
    // since the text reaches the log and the sign-in screen.
    QString failure = message;
    if (failure.isEmpty())
      failure = raw->errorString().replace(url.toString(), url.adjusted(QUrl::RemoveQuery).toString());
    throw IdentityError(code, failure.toStdString());
  }
  co_return answer;
}

// Takes over the answer of a sign-in or a token renewal. The two name their fields differently, so
// each lookup tries one spelling and then the other, such as localId and then user_id.
IdentityUser RestIdentityService::adopt(const QJsonObject& answer) {
  const QString uid =
      answer.value(QStringLiteral("localId")).toString(answer.value(QStringLiteral("user_id")).toString());
  idToken_ =
      answer.value(QStringLiteral("idToken")).toString(answer.value(QStringLiteral("id_token")).toString());
  const QString refresh = answer.value(QStringLiteral("refreshToken"))
                              .toString(answer.value(QStringLiteral("refresh_token")).toString());
  const int expiresIn = answer.value(QStringLiteral("expiresIn"))
                            .toString(answer.value(QStringLiteral("expires_in")).toString())
                            .toInt();
  if (uid.isEmpty() || idToken_.isEmpty())
    throw IdentityError(17020, "The sign-in service answered without a user");
  // Counted as expired a minute early, so that a token does not run out on its way. An answer of
  // "3600" gives 3540 seconds; a missing value or one under 60 gives 0, and the next idToken()
  // call renews.
  idTokenExpiry_ = QDateTime::currentDateTimeUtc().addSecs(std::max(0, expiresIn - 60));
  // An answer without a refresh token leaves the one already held in place, in memory and in the
  // keychain.
  if (!refresh.isEmpty()) {
    refreshToken_ = refresh;
    storeRefreshToken(refresh);
  }
  const QJsonValue email = answer.value(QStringLiteral("email"));
  // An open restore counts as a change even for the same user, because listeners are still waiting
  // for its outcome. A plain renewal changes neither session_ nor the user id, so other renewals
  // under way stay valid and no signal is sent.
  const bool changed = !user_ || user_->uid != uid || restoring_;
  restoring_ = false;
  if (changed) ++session_;
  user_ = IdentityUser{uid, email.isString() ? std::optional<QString>(email.toString()) : std::nullopt};
  defaults_.setString(kUIDKey, uid);
  if (changed) Q_EMIT currentUserChanged();
  return *user_;
}

// Two encodings are nested here: postBody is a URL-encoded form, carried as one string inside the
// JSON body.
QCoro::Task<IdentityUser> RestIdentityService::signInWithIdp(QString postBody) {
  const QJsonObject body{{QStringLiteral("postBody"), postBody},
                         {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                         {QStringLiteral("returnSecureToken"), true},
                         {QStringLiteral("returnIdpCredential"), true}};
  const QJsonObject answer =
      co_await post(endpoint(QStringLiteral("signInWithIdp")),
                    QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
  co_return adopt(answer);
}

QCoro::Task<IdentityUser> RestIdentityService::signInWithGoogle(QString idToken, QString accessToken) {
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("id_token"), idToken);
  form.addQueryItem(QStringLiteral("access_token"), accessToken);
  form.addQueryItem(QStringLiteral("providerId"), QStringLiteral("google.com"));
  co_return co_await signInWithIdp(form.toString(QUrl::FullyEncoded));
}

QCoro::Task<IdentityUser> RestIdentityService::signInWithApple(QString identityToken, QString rawNonce) {
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("id_token"), identityToken);
  form.addQueryItem(QStringLiteral("nonce"), rawNonce);
  form.addQueryItem(QStringLiteral("providerId"), QStringLiteral("apple.com"));
  co_return co_await signInWithIdp(form.toString(QUrl::FullyEncoded));
}

QCoro::Task<IdentityUser> RestIdentityService::signInWithCustomToken(QString customToken) {
  const QJsonObject body{{QStringLiteral("token"), customToken}, {QStringLiteral("returnSecureToken"), true}};
  const QJsonObject answer =
      co_await post(endpoint(QStringLiteral("signInWithCustomToken")),
                    QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
  co_return adopt(answer);
}

QCoro::Task<void> RestIdentityService::setDisplayName(QString displayName) {
  // Renews the token first if it has expired, and throws 17017 when nobody is signed in.
  const QString token = co_await idToken(false);
  const QJsonObject body{{QStringLiteral("idToken"), token},
                         {QStringLiteral("displayName"), displayName},
                         {QStringLiteral("returnSecureToken"), false}};
  // The answer is not passed to adopt(), so the session keeps its tokens and currentUser() is
  // unchanged.
  co_await post(endpoint(QStringLiteral("update")), QJsonDocument(body).toJson(QJsonDocument::Compact),
                "application/json");
}

void RestIdentityService::signOut() {
  defaults_.remove(kUIDKey);
  storeRefreshToken(std::nullopt);
  // A restore or a token renewal that is waiting now sees a different number and discards its
  // answer.
  ++session_;
  idToken_.clear();
  refreshToken_.clear();
  // Signing out during a restore must still send the signal, since the restore will return without
  // sending it. With no user and no restore there is nothing to announce.
  const bool decided = user_.has_value() || restoring_;
  restoring_ = false;
  user_.reset();
  if (decided) Q_EMIT currentUserChanged();
}

QCoro::Task<QString> RestIdentityService::idToken(bool forceRefresh) {
  if (!user_) throw IdentityError(17017, "No user is signed in");
  if (!forceRefresh && !idToken_.isEmpty() && QDateTime::currentDateTimeUtc() < idTokenExpiry_)
    co_return QString(idToken_);  // a copy: the promise takes what it is given by move
  if (refreshToken_.isEmpty()) throw IdentityError(17017, "The session has no refresh token");
  QUrl url = tokenURL_;
  url.setQuery(QUrlQuery{{QStringLiteral("key"), apiKey_}});
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  form.addQueryItem(QStringLiteral("refresh_token"), refreshToken_);
  // Remembered across the wait, because user_ and the tokens may belong to someone else when the
  // answer comes.
  const quint64 session = session_;
  const QJsonObject answer =
      co_await post(url, form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
  // Signed out (or in again) meanwhile: the answer belongs to a session that has ended.
  if (session != session_) throw IdentityError(17017, "The session ended while its token was renewed");
  // adopt() has to run before idToken_ is read, since it stores the renewed token there;
  // evaluating the condition first gives that order.
  co_return adopt(answer).uid.isEmpty() ? QString() : idToken_;
}

}  // namespace mivo
