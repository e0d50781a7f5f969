/*
 * Holds the Spotify link in credentials_ and mirrors it in the keychain, with the keychain work
 * done on a pool. signIn() gets an authorization code through a browser session and trades it for
 * tokens, and validAccessToken() renews them when they run low. Both trade through tokenGrant(),
 * which uses the local lookup or the backend depending on the mode, and both read the answer with
 * parseTokenResponse(). Player commands pass through sendPlayerCommand(), which fetches a valid
 * token first and turns the HTTP answer into success or an exception. load() has to run before a
 * link from an earlier session can be used.
 */
#include "External/MacSpotifyPlaybackService.hpp"

#include "Data/JSONCoding.hpp"
#include "Data/ReplyFinished.hpp"

#include "Data/NetworkReplyPtr.hpp"

#include <QNetworkReply>
#include <QUrlQuery>
#include <memory>

#include "Bookmarks/UntypedAnswers.hpp"
#include "Data/BackendMode.hpp"
#include "Data/BoundedReplyBody.hpp"
#include "Data/OffMain.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/WebAuthSession.hpp"
#include "Platform/Keychain.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

// A new link is written here first, so a failure between the steps never loses it.
constexpr const char* kPendingAccount = "current.pending";

// Built once and then shared; initialization of a local static is thread-safe, which matters
// because the keychain functions run on pool threads.
const QString& service() {
  static const QString name = QString::fromLatin1(kSpotifyPlaybackKeychainService);
  return name;
}

// The answer object, or its non-empty "data" object in its place.
nlohmann::json answerObject(const nlohmann::json& answer) {
  // A non-object becomes an empty object, so the callers find their members missing instead of
  // handling another type.
  if (!answer.is_object()) return nlohmann::json::object();
  // {"data":{"clientId":"a"}} gives {"clientId":"a"}, while {"data":{}} is returned whole.
  if (const auto data = answer.find("data"); data != answer.end() && data->is_object() && !data->empty())
    return *data;
  return answer;
}

}  // namespace

MacSpotifyPlaybackService::MacSpotifyPlaybackService(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

QCoro::Task<void> MacSpotifyPlaybackService::load() {
  // The closure captures the keychain and not this object, so the pool thread touches no member.
  credentials_ =
      co_await offMain(context_.pool, [&keychain = context_.keychain] { return readCredentials(keychain); });
}

// Tries the current entry first and the pending one second. An entry that is unreadable or does
// not decode is passed over, so a write that stopped after removing the current entry is recovered
// from the pending copy.
std::optional<SpotifyCredentials> MacSpotifyPlaybackService::readCredentials(Keychain& keychain) {
  for (const char* account : {kSpotifyPlaybackKeychainAccount, kPendingAccount}) {
    const KeychainRead read =
        keychain.read(service(), QString::fromLatin1(account), KeychainKind::dataProtection);
    if (read.status == KeychainStatus::success) {
      if (auto credentials = SpotifyCredentials::decode(read.data)) return credentials;
    }
  }
  return std::nullopt;
}

// Replaces the stored link in an order that keeps the new one readable: pending is written,
// current is replaced, pending is removed. Every failure that matters throws the same error.
void MacSpotifyPlaybackService::writeCredentials(Keychain& keychain,
                                                 const std::optional<SpotifyCredentials>& credentials) {
  const QString current = QString::fromLatin1(kSpotifyPlaybackKeychainAccount);
  const QString pending = QString::fromLatin1(kPendingAccount);
  const auto removed = [&](const QString& account) {
    int code = 0;
    const KeychainStatus status = keychain.remove(service(), account, KeychainKind::dataProtection, &code);
    // An entry that was not there counts as removed, as on the first link.
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
  };
  const auto added = [&](const QString& account, const QByteArray& data) {
    int code = 0;
    return keychain.add(service(), account, data, KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                        &code) == KeychainStatus::success;
  };
  const MacMusicError failure =
      MacMusicError::service(QStringLiteral("The Spotify link could not be saved in the keychain."));
  if (!credentials) {
    // Both entries must go, since readCredentials() would otherwise find the link again in the one
    // left behind.
    if (!removed(current) || !removed(pending)) throw failure;
    return;
  }
  const QByteArray data = credentials->encode();
  if (!removed(pending) || !added(pending, data)) throw failure;
  if (!removed(current) || !added(current, data)) throw failure;  // the pending copy still holds the link
  // The result is ignored: a leftover copy holds the same link and is read only when the current
  // entry cannot be, and the next write removes it first.
  removed(pending);
}

QCoro::Task<void> MacSpotifyPlaybackService::persist() {
  // The link held now is written; a copy goes to the pool.
  auto write = [&keychain = context_.keychain, snapshot = credentials_] {
    writeCredentials(keychain, snapshot);
  };
  co_await offMain(context_.pool, std::move(write));
}

// Asks the keychain, not credentials_, so the answer tells what is stored; an entry that does not
// decode counts as none.
QCoro::Task<bool> MacSpotifyPlaybackService::hasCredentials() {
  const auto stored =
      co_await offMain(context_.pool, [&keychain = context_.keychain] { return readCredentials(keychain); });
  co_return stored.has_value();
}

QCoro::Task<void> MacSpotifyPlaybackService::disconnect() {
  // Memory is cleared first, so commands stop at once even if the keychain fails; persist() then
  // sees no link and removes both entries.
  credentials_.reset();
  co_await persist();
}

QCoro::Task<void> MacSpotifyPlaybackService::connect() {
  if (credentials_) {
    // An existing link is only checked, and renewed if needed, without opening the browser. If the
    // renewal fails, the exception reaches the caller and no new sign in starts.
    co_await validAccessToken();
    co_return;
  }
  co_await signIn();
}

QCoro::Task<nlohmann::json> MacSpotifyPlaybackService::authConfig() {
  if (isSelfHostedBackend(context_.defaults)) {
    const ExternalQuery none;
    const nlohmann::json answer =
        co_await context_.lookup.lookup(QStringLiteral("spotify/auth-config"), none);
    co_return answerObject(answer);
  }
  co_return answerObject(
      answerJSON(co_await context_.api.get(QStringLiteral("external/spotify/auth-config"))));
}

QCoro::Task<nlohmann::json> MacSpotifyPlaybackService::tokenGrant(nlohmann::json body) {
  if (isSelfHostedBackend(context_.defaults)) {
    const ExternalQuery none;
    const nlohmann::json answer =
        co_await context_.lookup.lookup(QStringLiteral("spotify/token"), none, body);
    co_return answerObject(answer);
  }
  QVariantMap map;
  // get<std::string>() throws for a value of another type, so a grant may hold only strings, as
  // both callers ensure.
  for (auto it = body.begin(); it != body.end(); ++it)
    map.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
  co_return answerObject(
      answerJSON(co_await context_.api.post(QStringLiteral("external/spotify/token"), map)));
}

// Runs the authorization code flow with PKCE: configuration, browser, checked callback, token
// exchange, save. A throw before the exchange has finished leaves credentials_ as it was.
QCoro::Task<void> MacSpotifyPlaybackService::signIn() {
  const nlohmann::json config = co_await authConfig();
  const QString clientID = coding::textMember(config, "clientId");
  const QString redirectURI = coding::textMember(config, "redirectUri");
  if (clientID.isEmpty() || redirectURI.isEmpty())
    throw MacMusicError(MacMusicError::Case::spotifyConfiguration);
  const auto verifier = spotify_pkce::randomBase64URL(64, context_.random);
  // The state is drawn only when the verifier was; if either is missing, the sign in ends before
  // the browser opens.
  const auto state = verifier ? spotify_pkce::randomBase64URL(24, context_.random) : std::nullopt;
  if (!verifier || !state)
    throw MacMusicError::service(
        QStringLiteral("Spotify sign in could not start: no secure random numbers."));
  // Only the challenge derived from the verifier goes into the URL. The verifier itself is sent
  // later with the code, which proves that both requests come from the same sign in.
  const QUrl authorize =
      spotify_pkce::authorizeURL(ExternalHosts::fromSettings(context_.defaults).spotifyAccounts, clientID,
                                 redirectURI, spotify_pkce::codeChallenge(*verifier), *state);
  if (!authorize.isValid()) throw MacMusicError(MacMusicError::Case::spotifyConfiguration);
  // Optional work that has to be finished before the browser can call back.
  if (context_.prepareCallback) co_await offMain(context_.pool, context_.prepareCallback);
  const WebAuthenticationSession::Result result =
      co_await context_.auth.authenticate(authorize, QStringLiteral("mivo"));
  // Cancelling has its own error, apart from a callback that is missing or broken.
  if (result.outcome == WebAuthenticationSession::Outcome::cancelled)
    throw MacMusicError(MacMusicError::Case::authorizationCancelled);
  if (result.outcome != WebAuthenticationSession::Outcome::callback || !result.callback.isValid())
    throw MacMusicError(MacMusicError::Case::invalidCallback);
  const QUrlQuery query(result.callback);
  const auto first = [&query](const QString& name) -> std::optional<QString> {
    // Takes the first item of that name, with percent escapes decoded.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
      if (key == name) return value;
    return std::nullopt;
  };
  const auto returnedState = first(QStringLiteral("state"));
  const auto code = first(QStringLiteral("code"));
  // The returned state must equal the one made for this attempt, or the code is not exchanged. A
  // callback without a code, such as one carrying only an error, ends here too.
  if (!returnedState || *returnedState != *state || !code)
    throw MacMusicError(MacMusicError::Case::invalidCallback);
  nlohmann::json grant = nlohmann::json::object();
  grant["grantType"] = std::string("authorization_code");
  grant["code"] = code->toStdString();
  grant["codeVerifier"] = verifier->toStdString();
  const nlohmann::json answer = co_await tokenGrant(std::move(grant));
  // No fallback is given, so a first sign in must bring its own refresh token.
  credentials_ = parseTokenResponse(answer, std::nullopt, referenceNow());
  co_await persist();
}

// Turns a token answer into credentials, or throws when the access token or any usable refresh
// token is missing. A refresh token in the answer replaces the fallback.
SpotifyCredentials MacSpotifyPlaybackService::parseTokenResponse(
    const nlohmann::json& answer, const std::optional<QString>& fallbackRefreshToken, double now) {
  const MacMusicError unusable =
      MacMusicError::service(QStringLiteral("Spotify did not return a reusable token."));
  const QString access = coding::textMember(answer, "accessToken");
  if (access.isEmpty()) throw unusable;
  std::optional<QString> refresh = fallbackRefreshToken;
  if (const auto it = answer.find("refreshToken"); it != answer.end() && it->is_string())
    refresh = QString::fromStdString(it->get<std::string>());
  if (!refresh || refresh->isEmpty()) throw unusable;
  double lifetime = 3570;
  if (const auto it = answer.find("expiresIn"); it != answer.end() && it->is_number())
    lifetime = it->get<double>() - 30;
  // An expiresIn of 3600 gives 3570, the same as a missing one; 40 gives 10, which is raised to
  // 60.
  lifetime = std::max(lifetime, 60.0);
  return SpotifyCredentials{access, *refresh, now + lifetime};
}

QCoro::Task<QString> MacSpotifyPlaybackService::validAccessToken() {
  if (!credentials_) throw MacMusicError(MacMusicError::Case::providerNotLinked);
  // With an expiresIn of 3600 received at time 1000, expiresAt is 4570, so the token is reused
  // while the time is below 4510. A lifetime of exactly 60 does not pass, so such a token is
  // renewed on the next call.
  if (credentials_->expiresAt - referenceNow() > 60) {
    const QString token = credentials_->accessToken;  // a copy: the stored link keeps its token
    co_return token;
  }
  // Copied before the await, because disconnect() can clear credentials_ during it.
  const QString stored = credentials_->refreshToken;
  nlohmann::json grant = nlohmann::json::object();
  grant["grantType"] = std::string("refresh_token");
  grant["refreshToken"] = stored.toStdString();
  const nlohmann::json answer = co_await tokenGrant(std::move(grant));
  // An answer without a refresh token keeps the stored one, so the link survives the renewal.
  const SpotifyCredentials refreshed = parseTokenResponse(answer, stored, referenceNow());
  credentials_ = refreshed;
  co_await persist();
  // Read from the local copy, since credentials_ may have changed while the keychain was written.
  co_return refreshed.accessToken;
}

// {"error":{"message":"Bad id"}} gives "Bad id"; {"error":"Bad id"} and every other shape give
// none, and the caller uses its general text.
std::optional<QString> MacSpotifyPlaybackService::spotifyErrorMessage(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto error = object.find("error");
  if (error == object.end() || !error->is_object()) return std::nullopt;
  const auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return QString::fromStdString(message->get<std::string>());
}

void MacSpotifyPlaybackService::classifyPlayerAnswer(int status, const QByteArray& body) {
  if (status >= 200 && status <= 299) return;
  if (status == 404) throw MacMusicError(MacMusicError::Case::noActiveSpotifyDevice);
  if (status == 403) throw MacMusicError(MacMusicError::Case::spotifyPremiumRequired);
  // Parsing without exceptions: a body that is not JSON gives a discarded value, which
  // spotifyErrorMessage() rejects as no object.
  const auto parsed = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
  if (auto message = spotifyErrorMessage(parsed)) throw MacMusicError::service(*message);
  throw MacMusicError::service(QStringLiteral("Spotify playback failed."));
}

QCoro::Task<void> MacSpotifyPlaybackService::sendPlayerCommand(QByteArray path,
                                                               std::optional<QByteArray> body) {
  // May renew the token over the network first, and throws before any command is sent when nothing
  // is linked.
  const QString token = co_await validAccessToken();
  const QUrl url = externalURL(ExternalHosts::fromSettings(context_.defaults).spotifyAPI, path);
  if (!url.isValid()) throw MacMusicError::service(QStringLiteral("Spotify returned an invalid response."));
  QNetworkRequest request(url);
  request.setTransferTimeout(kCommandTimeoutMs);
  request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  NetworkReplyPtr reply(network_.sendCustomRequest(request, "PUT", body.value_or(QByteArray())));
  QNetworkReply* raw = reply.get();
  // A player command is answered with an acknowledgement or an error.
  BoundedReplyBody answer(*raw, static_cast<qint64>(mivo_base::answer_budget::kAcknowledgement));
  co_await replyFinished(raw);
  // Checked before the status, so an answer that was too large is reported as such whatever its
  // code.
  if (answer.tooLarge())
    throw MacMusicError::service(QStringLiteral(
        "Spotify sent a larger answer than Mivo accepts for this request; Mivo stopped reading it."));
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means that no HTTP answer arrived, so the transport error is reported. With a
  // status, raw->error() is left aside, because Qt also sets it for 4xx and 5xx answers, which
  // classifyPlayerAnswer() tells apart.
  if (!status.isValid()) {
    if (raw->error() != QNetworkReply::NoError) throw ExternalTransportError(static_cast<int>(raw->error()));
    throw MacMusicError::service(QStringLiteral("Spotify returned an invalid response."));
  }
  classifyPlayerAnswer(status.toInt(), answer.take());
}

QCoro::Task<void> MacSpotifyPlaybackService::play(QString trackID) {
  // The id is checked before it is joined into the track URI, so an id of the wrong form fails
  // without a request.
  if (!ExternalMetadataService::isSpotifyId(trackID)) throw MacMusicError(MacMusicError::Case::songNotFound);
  nlohmann::json body = nlohmann::json::object();
  body["uris"] = nlohmann::json::array();
  body["uris"].push_back("spotify:track:" + trackID.toStdString());
  co_await sendPlayerCommand(QByteArrayLiteral("/v1/me/player/play"), QByteArray::fromStdString(body.dump()));
}

QCoro::Task<void> MacSpotifyPlaybackService::pause() {
  co_await sendPlayerCommand(QByteArrayLiteral("/v1/me/player/pause"), std::nullopt);
}

QCoro::Task<void> MacSpotifyPlaybackService::resume() {
  // The same path as play() but with no body, so no track is named and Spotify goes on with what
  // it had.
  co_await sendPlayerCommand(QByteArrayLiteral("/v1/me/player/play"), std::nullopt);
}

}  // namespace mivo
