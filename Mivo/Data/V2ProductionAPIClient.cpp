/*
 * Turns a path, query and body into one authenticated HTTP exchange and feeds what the network
 * shows back into the client's state. A typed call passes through buildRequest (URL, credential,
 * headers) and then performRaw, which calls send and may refresh the credential and send a second
 * time. send tells noteReachability whether a self-host server answered, which starts or stops the
 * probe timer; a mutation the core could only queue is noted there too. cutOff_ is the shared stop
 * switch: once it is set, send throws before it touches the network. Outbox drains are chained
 * through lastDrain_, and they hold a QPointer to the client because it can be destroyed while
 * they wait on the pool.
 */
#include "Data/V2ProductionAPIClient.hpp"

#include "Data/BoundedReplyBody.hpp"
#include "Data/NetworkReplyPtr.hpp"
#include "Data/ReplyFinished.hpp"

#include <QHostAddress>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "Data/AppLog.hpp"
#include "Data/AppVersionHeader.hpp"
#include "Data/CloudIdentity.hpp"
#include "Data/OffMain.hpp"
#include "Data/PinnedSelfHostSession.hpp"
#include "Data/QueuedEdits.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SharedRun.hpp"
#include "Data/V2JSONValue.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

// These two bound a whole exchange in send, however steadily bytes arrive; the transfer timeout
// set in buildRequest only limits the time without progress.
constexpr int kCloudResourceTimeoutSeconds = 200;
constexpr int kPinnedResourceTimeoutSeconds = 30;
// Marks the second attempt of a request, so that performRaw never refreshes and resends one that
// already carries it.
const QByteArray kAuthRetryHeader = "x-mivo-auth-retry";
const QByteArray kIdempotencyHeader = "Idempotency-Key";

}  // namespace

// recordServer() runs here while the object is still being built, which works because it only
// wraps `this` in lambdas and reads no member. The ports handed to QueuedEdits point back at this
// client, which owns it.
V2ProductionAPIClient::V2ProductionAPIClient(BackendContext context, CoreClientFactory& cores,
                                             QThreadPool& pool, QString bundleVersion, QObject* parent)
    : QObject(parent),
      context_(context),
      cores_(cores),
      pool_(pool),
      bundleVersion_(std::move(bundleVersion)),
      queuedEdits_(std::make_unique<QueuedEdits>(
          QueuedEdits::Ports{[this] { return currentAccount(); }, recordServer(),
                             [this] { Q_EMIT mutationsRefused(1); }},
          cores, pool)) {
  // Credentials never follow a redirect to another address.
  network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  // The timer is only configured here; noteReachability starts it after the first self-host
  // exchange without an answer.
  probe_.setInterval(kReachabilityProbeMs);
  connect(&probe_, &QTimer::timeout, this, &V2ProductionAPIClient::probeServer);
}

// Acts on changes of state, not on each exchange: failure, failure, answer, answer starts the
// probe once and emits serverAnswersAgain once. Cloud exchanges leave the state alone.
void V2ProductionAPIClient::noteReachability(V2Server server, bool answered) {
  if (server != V2Server::selfHost) return;
  if (!answered) {
    serverUnreachable_ = true;
    // Starting a running QTimer restarts its interval, so requests failing more often than every 3
    // seconds would keep pushing the probe back if this did not check isActive().
    if (!probe_.isActive() && !cutOff_) probe_.start();
    return;
  }
  if (!serverUnreachable_) return;
  // Flag and timer are settled before the signal, since a slot may send requests at once and read
  // isServerUnreachable().
  serverUnreachable_ = false;
  probe_.stop();
  Q_EMIT serverAnswersAgain();
}

void V2ProductionAPIClient::probeServer() {
  // The backend mode may have changed since the failure. The state is then dropped without a
  // signal, as the self-host server has not answered.
  if (server() != V2Server::selfHost) {
    serverUnreachable_ = false;
    probe_.stop();
    return;
  }
  // One probe at a time: a probe may wait 5 seconds for a byte while the timer ticks every 3, so
  // probes to a frozen server would otherwise pile up.
  if (probeReply_ || cutOff_) return;
  // A plain request tied to this client (no coroutine outlives it): "health" needs no credential.
  QUrl url;
  try {
    url = makeURL(QStringLiteral("health"));
  } catch (const V2ProductionAPIError&) {
    return;  // no server address yet: the next tick asks again
  }
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  request.setTransferTimeout(kLoopbackRequestTimeoutSeconds * 1000);
  const bool pinned = preparePinnedRequest(request, context_.defaults);
  QNetworkReply* reply = network_.get(request);
  if (pinned) guardPinnedReply(reply, context_.defaults);
  probeReply_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    probeReply_ = nullptr;
    reply->deleteLater();
    // Any HTTP status, a 500 included, proves the server is there; the attribute is invalid only
    // when no HTTP answer came, as after a refused connection or a timeout.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    noteReachability(V2Server::selfHost, answered);
  });
}

void V2ProductionAPIClient::cutOff() {
  stopRequests();
  // Each abort runs from the event loop, outside whatever called this, and not at all for a reply
  // deleted meanwhile.
  for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>())
    QMetaObject::invokeMethod(reply, [reply] { abortUnlessFailed(*reply); }, Qt::QueuedConnection);
}

void V2ProductionAPIClient::endRequests() {
  stopRequests();
  // Runs after stopRequests, so an awaiter resumed by an abort that tries another request finds
  // cutOff_ set and fails in send instead of starting one.
  abortRunningReplies(network_);
}

// Stops new requests and the core's exchanges but leaves this client's running replies alone;
// cutOff and endRequests each end those in their own way.
void V2ProductionAPIClient::stopRequests() {
  cutOff_ = true;
  probe_.stop();
  cores_.cutExchanges();
}

V2ProductionAPIClient::~V2ProductionAPIClient() {
  probe_.stop();
  if (probeReply_) {
    // abort() emits finished synchronously, so the handler is disconnected first; otherwise it
    // would call noteReachability and could emit signals from a client being destroyed.
    disconnect(probeReply_, nullptr, this, nullptr);
    probeReply_->abort();
  }
  // Every request still under way ends now as a transport failure, its awaiter resumed while this
  // client is whole (the manager deletes its replies without a word), and none starts after.
  cutOff_ = true;
  abortRunningReplies(network_);
}

void V2ProductionAPIClient::appendSegment(QString& path, const QString& segment) {
  // An empty id would name the collection itself, "." and ".." this level or the one above (URL
  // libraries decode "%2E" back to a dot, so encoding cannot keep it inside).
  if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::invalidURL);
  // The separator goes between segments and never in front: "saves" followed by "a/b" gives
  // "saves/a%2Fb", in which the only real slash is the one added here.
  if (!path.isEmpty()) path += QLatin1Char('/');
  path += QString::fromLatin1(encodeSegment(segment));
}

// Both appendSegment and makeURL encode through this function, so a piece that makeURL decodes and
// encodes again comes out as pathOf wrote it.
QByteArray V2ProductionAPIClient::encodeSegment(const QString& segment) {
  return QUrl::toPercentEncoding(segment);
}

QUrl V2ProductionAPIClient::makeURL(const QString& path, const V2QueryItems& query) const {
  const auto base = resolvedAPIBaseURL(context_.defaults);
  // Resolved anew on each call, so a changed server address takes effect with the next request.
  if (!base) throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::serverNotRunning, server());
  QByteArray encodedPath = base->path(QUrl::FullyEncoded).toUtf8();
  while (encodedPath.endsWith('/')) encodedPath.chop(1);
  // Each piece between slashes is one segment, already percent-encoded (see pathOf, and the
  // core's outbox paths); it is decoded once and encoded again, so "%2F" keeps a slash inside its
  // segment and a stray "?", "#" or "%" can never leave it.
  for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const QString segment = QUrl::fromPercentEncoding(piece.toUtf8());
    // Checked again after decoding because fixed paths and outbox paths need not have passed
    // appendSegment, and because "%2E%2E" shows itself as ".." only here.
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
      throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::invalidURL, server());
    }
    encodedPath += '/' + encodeSegment(segment);
  }
  QUrl url = *base;
  // Tolerant mode takes the percent sequences as already encoded; the default decoded mode would
  // turn "%2F" into "%252F".
  url.setPath(QString::fromLatin1(encodedPath), QUrl::TolerantMode);
  // A query or fragment in the configured base address is dropped, so only `query` decides what
  // follows the path.
  url.setQuery(QString());
  url.setFragment(QString());
  // The finished address is tested against the current mode's rules here, and buildRequest calls
  // makeURL before it asks for a credential, so a refused address never gets a bearer token.
  if (!url.isValid() || !isAllowedAPIURL(url, context_.defaults)) {
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::invalidURL, server());
  }
  if (!query.isEmpty()) {
    // Each name and value is encoded whole, so "&", "=", "+" and "#" stay inside it.
    QByteArray encoded;
    for (const auto& [name, value] : query) {
      if (!encoded.isEmpty()) encoded += '&';
      encoded += QUrl::toPercentEncoding(name);
      // A name without a value is sent bare, while an empty value keeps its equals sign. For
      // example, limit "20", q "a&b" and a valueless x give "limit=20&q=a%26b&x".
      if (value) encoded += '=' + QUrl::toPercentEncoding(*value);
    }
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid()) throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::invalidURL, server());
  }
  return url;
}

// The first "limit" that parses as an unsigned number decides: "50" gives the budget of a page of
// 50 items. A "limit" without a value or with text such as "abc" is passed over, and with none
// left the cap is that of one record.
qint64 V2ProductionAPIClient::answerCapFor(const V2QueryItems& query, mivo_base::answer_budget::Item item) {
  for (const auto& [name, value] : query) {
    if (name != QLatin1String("limit") || !value) continue;
    bool ok = false;
    const qulonglong limit = value->toULongLong(&ok);
    if (ok) return static_cast<qint64>(mivo_base::answer_budget::page(limit, item));
  }
  return static_cast<qint64>(mivo_base::answer_budget::kOneRecord);
}

QCoro::Task<V2Credential> V2ProductionAPIClient::credential(bool forceRefresh,
                                                            std::optional<QString> expectedUID) {
  // The pool job works on its own copy of the context, so it does not reach through a client that
  // may be destroyed meanwhile.
  BackendContext context = context_;
  if (isSelfHostedBackend(context.defaults)) {
    // A token read at 0 ms serves a request at 1999 ms, and one at 2000 ms reads the keychain
    // again. A missing token is never reused, so pairing takes effect with the next request.
    // expectedUID plays no part in this mode.
    if (!forceRefresh && selfHostToken_ && selfHostTokenAge_.isValid() &&
        selfHostTokenAge_.elapsed() < kSelfHostTokenReuseMs)
      co_return V2Credential{QStringLiteral("self-hosted"), *selfHostToken_};
    auto work = [context] { return context.secrets.pairingToken(); };
    // The client may be gone when the read ends (a window torn down): then nothing of it is touched.
    const auto token = co_await whileAlive(this, offMain(pool_, std::move(work)));
    // Stored even when empty, which wipes a token remembered from before the pairing was removed.
    selfHostToken_ = token;
    selfHostTokenAge_.start();
    if (!token)
      throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::unauthenticated, V2Server::selfHost);
    co_return V2Credential{QStringLiteral("self-hosted"), *token};
  }
  CloudIdentity& identity = context.identity;
  const auto uid = identity.isConfigured() ? identity.currentUID() : std::nullopt;
  // A retry passes the uid of its first attempt, so a request made for one account is not repeated
  // with the credential of another.
  if (!uid || (expectedUID && *expectedUID != *uid)) {
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::unauthenticated);
  }
  QString token;
  try {
    auto work = [&identity, forceRefresh] { return identity.idToken(forceRefresh); };
    token = co_await whileAlive(this, offMain(pool_, std::move(work)));
  } catch (const IdentityError& error) {
    // Only an ended session is announced, with the uid read before the wait; other identity errors
    // just reach the caller.
    if (error.sessionEnded()) Q_EMIT sessionExpired(*uid);
    throw;
  }
  if (token.isEmpty()) throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::unauthenticated);
  // The user may have signed out or switched accounts while the token was fetched. Without this
  // second look, the token could be paired with a uid that is no longer current.
  if (!identity.isConfigured() || identity.currentUID() != uid) {
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::unauthenticated);
  }
  co_return V2Credential{*uid, token};
}

V2Server V2ProductionAPIClient::server() const {
  return isSelfHostedBackend(context_.defaults) ? V2Server::selfHost : V2Server::cloud;
}

QString V2ProductionAPIClient::appVersionHeaderValue() const { return appVersionHeaderFor(bundleVersion_); }

// Decides whether performRaw may send a request twice. GET and HEAD qualify by method; a POST,
// PATCH or DELETE does only with an idempotency key, so a keyless POST answered 401 is not
// repeated.
bool V2ProductionAPIClient::isIdempotentRequest(const V2AuthenticatedRequest& request) {
  const QByteArray method = request.method.toUpper();
  if (method == "GET" || method == "HEAD") return true;
  return !request.request.rawHeader(kIdempotencyHeader).isEmpty();
}

QCoro::Task<V2AuthenticatedRequest> V2ProductionAPIClient::buildRequest(QByteArray method, QString path,
                                                                        V2QueryItems query,
                                                                        std::optional<QByteArray> body,
                                                                        std::optional<QString> idempotencyKey,
                                                                        std::optional<int> timeoutSeconds) {
  // Built before the credential is asked for, so a bad path or missing server address fails
  // without a keychain read.
  const QUrl url = makeURL(path, query);
  const V2Credential credentials = co_await credential(false, std::nullopt);
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Authorization", "Bearer " + credentials.token.toUtf8());
  request.setRawHeader("x-mivo-app-version", appVersionHeaderValue().toUtf8());
  request.setRawHeader("x-mivo-client-platform", "macos");
  request.setRawHeader("x-mivo-client-surface", "mac_companion");
  // Made once per built request. The retry in performRaw copies the request, so both attempts
  // carry the same correlation id and idempotency key.
  request.setRawHeader("x-correlation-id",
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8());
  // An empty key counts as no key, which also leaves the request outside the resend rule.
  if (method != "GET" && idempotencyKey && !idempotencyKey->isEmpty()) {
    request.setRawHeader(kIdempotencyHeader, idempotencyKey->toUtf8());
  }
  if (body) request.setRawHeader("Content-Type", "application/json");
  const QHostAddress host(url.host());
  const bool loopback = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
  request.setTransferTimeout(
      1000 * timeoutSeconds.value_or(loopback ? kLoopbackRequestTimeoutSeconds : kRequestTimeoutSeconds));
  // Answers depend on the credential and on earlier writes, so they are neither taken from an HTTP
  // cache nor stored in one.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  co_return V2AuthenticatedRequest{request, method, std::move(body), credentials.uid, answerCapFor(query)};
}

// Takes the request by reference although it is a coroutine, so the caller must keep it alive
// until the task ends; performRaw holds both attempts in its own frame. An HTTP error status is
// returned, not thrown.
QCoro::Task<V2RawAnswer> V2ProductionAPIClient::send(const V2AuthenticatedRequest& authenticated) {
  QNetworkRequest request = authenticated.request;
  const bool pinned = preparePinnedRequest(request, context_.defaults);
  // Read before the wait: the mode may change while the request is under way, and errors and
  // reachability must name the server that was asked.
  const V2Server answeredBy = server();
  const QByteArray sent = authenticated.body.value_or(QByteArray());
  if (cutOff_)
    throw V2ProductionAPIError::transport(static_cast<int>(QNetworkReply::OperationCanceledError),
                                          answeredBy);
  NetworkReplyPtr reply(network_.sendCustomRequest(request, authenticated.method, sent));
  QNetworkReply* raw = reply.get();
  if (pinned) guardPinnedReply(raw, context_.defaults);
  // A request given a longer deadline of its own (a backup run) keeps it.
  const int resourceSeconds =
      std::max(pinned || isSelfHostedBackend(context_.defaults) ? kPinnedResourceTimeoutSeconds
                                                                : kCloudResourceTimeoutSeconds,
               request.transferTimeout() / 1000);
  // The reply is the timer's context, so the timer dies with it. A self-host request with a
  // 5-second transfer timeout gets 30 seconds in all, a cloud request with 20 gets 200, and one
  // built with 600 keeps 600.
  QTimer::singleShot(resourceSeconds * 1000, raw, [raw] { abortUnlessFailed(*raw); });
  // Attached before the await so that the body is counted while it streams.
  BoundedReplyBody body(*raw, authenticated.maxResponseBytes);
  co_await replyFinished(raw);
  // Tested ahead of the status and error, because cutting the reply off can leave an error that
  // would read as a transport failure. The server did answer, so it counts as reachable.
  if (body.tooLarge()) {
    noteReachability(answeredBy, true);
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::responseTooLarge, answeredBy);
  }
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    // Timeouts and aborts made by this client end here as well and count as no answer. After
    // cutOff, noteReachability does not start the probe for them.
    if (raw->error() != QNetworkReply::NoError) {
      noteReachability(answeredBy, false);
      throw V2ProductionAPIError::transport(static_cast<int>(raw->error()), answeredBy);
    }
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::invalidResponse, answeredBy);
  }
  noteReachability(answeredBy, true);
  std::optional<QDateTime> date;
  if (raw->hasRawHeader("Date")) {
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    const QDateTime read = QLocale::c().toDateTime(QString::fromLatin1(raw->rawHeader("Date")).trimmed(),
                                                   QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // The quoted 'GMT' is matched as plain text, so the parsed value is in local time; it is
    // rebuilt as UTC from the same date and time. Otherwise 08:49:37 would mean 06:49:37 UTC on a
    // machine two hours ahead.
    if (read.isValid()) date = QDateTime(read.date(), read.time(), Qt::UTC);
  }
  co_return V2RawAnswer{status.toInt(), body.take(), answeredBy, date};
}

QCoro::Task<std::optional<QDateTime>> V2ProductionAPIClient::serverDate() {
  auto request =
      co_await buildRequest("GET", QStringLiteral("health"), {}, std::nullopt, std::nullopt, std::nullopt);
  const V2RawAnswer answer = co_await performRaw(std::move(request));
  // The decoding is wanted only for its error, so that a failure status ends this call as it ends
  // a typed request.
  if (answer.status < 200 || answer.status > 299)
    (void)decodeResponse<V2EmptyResponse>(answer.body, answer.status, answer.server);
  std::optional<QDateTime> date = answer.date;
  co_return date;
}

// Sends at most twice, and the second answer is returned whatever its status. Revocation is looked
// for before the retry, since a new token cannot bring back a revoked device.
QCoro::Task<V2RawAnswer> V2ProductionAPIClient::performRaw(V2AuthenticatedRequest request) {
  V2RawAnswer answer = co_await send(request);
  if (answer.status != 401 && answer.status != 403) co_return answer;
  const auto envelope = V2ErrorEnvelope::decode(answer.body);
  const auto code = envelope ? envelope->effectiveCode() : std::nullopt;
  // The self-host server names a revoked device "device_revoked".
  if (code == QStringLiteral("device_session_revoked") || code == QStringLiteral("device_revoked")) {
    // The uid is that of the request, which may no longer be the current account. The envelope is
    // certain to exist here, as a code can only come from one.
    Q_EMIT accessRevoked(request.uid);
    throw V2ProductionAPIError::http(answer.status, code, envelope->message, envelope->requestId,
                                     answer.server);
  }
  if (!request.request.hasRawHeader(kAuthRetryHeader) && isIdempotentRequest(request)) {
    // Throws if the account changed since the first attempt, and that error then replaces the 401
    // or 403.
    const V2Credential refreshed = co_await credential(true, request.uid);
    V2AuthenticatedRequest retry = request;
    retry.request.setRawHeader("Authorization", "Bearer " + refreshed.token.toUtf8());
    retry.request.setRawHeader(kAuthRetryHeader, "1");
    answer = co_await send(retry);
  }
  co_return answer;
}

QCoro::Task<std::optional<QString>> V2ProductionAPIClient::currentAccount() {
  BackendContext context = context_;
  auto work = [context] { return currentAccountID(context); };
  co_return co_await offMain(pool_, std::move(work));
}

QCoro::Task<AccountRead> V2ProductionAPIClient::readAccount() {
  BackendContext context = context_;
  // The pairing token as this process last read or wrote it answers at once: the local server's
  // launch read it, so a running server's account needs no turn of the pool.
  if (isSelfHostedBackend(context.defaults)) {
    // Two levels of absence: no SecretRead means this process has not read the token yet and the
    // pool must, while a SecretRead without a value means the device is known to be unpaired.
    if (const std::optional<SecretRead> known = context.secrets.knownPairingToken())
      co_return AccountRead{true, known->value
                                      ? std::optional<QString>(QString::fromLatin1(kSelfHostedAccountID))
                                      : std::nullopt};
  }
  auto work = [context] { return readCurrentAccount(context); };
  co_return co_await offMain(pool_, std::move(work));
}

// Hands a write to the core, which performs it or queues it under the account's id. Account lookup
// and core call both run on the pool, and the client is checked after each wait.
QCoro::Task<MivoCore::FfiMutationOutcome> V2ProductionAPIClient::performCoreMutation(
    QString method, QString path, std::optional<QVariantMap> body, WriteOrigin origin) {
  const QPointer<V2ProductionAPIClient> self(this);  // may be gone when an await resumes
  const auto account = co_await currentAccount();
  if (!self || !account) throw MivoCoreClientError(MivoCoreClientError::Case::notAuthenticated);
  std::optional<std::string> bodyText;
  if (body) {
    try {
      bodyText = V2JSONValue::fromAny(QVariant(*body)).encode().toStdString();
    } catch (const std::exception&) {
      throw MivoCoreClientError(MivoCoreClientError::Case::invalidBody);
    }
  }
  CoreClientFactory& cores = cores_;
  std::optional<std::string> key;
  // The key is how a later drain recognises the application's own writes (isBackgroundWrite in
  // drainOnce); a user's write passes none from here.
  if (origin == WriteOrigin::background) key = backgroundWriteKey().toStdString();
  auto mutate = [&cores, owner = account->toStdString(), method = method.toStdString(),
                 path = path.toStdString(), bodyText, key] {
    return cores.sharedCoreClient()->performOrEnqueue(owner, method, path, bodyText, key);
  };
  const V2Server target = server();
  const MivoCore::FfiMutationOutcome outcome = co_await offMain(pool_, std::move(mutate));
  // Kept for later because the server did not answer: the outbox drains once it answers again.
  if (self && outcome == MivoCore::FfiMutationOutcome::enqueued) noteReachability(target, false);
  co_return outcome;
}

// The returned functions hold a bare `this`, so they must not be called once the client is gone.
RecordServer V2ProductionAPIClient::recordServer() {
  return {[this](QString path) { return answeredRecord(std::move(path)); },
          [this](QString path, QVariantMap body) {
            return performCoreMutation(QStringLiteral("PATCH"), std::move(path), std::move(body));
          }};
}

QCoro::Task<std::optional<QVariantMap>> V2ProductionAPIClient::answeredRecord(QString path) {
  try {
    const V2AnyResponse answer = co_await get<V2AnyResponse>(std::move(path));
    co_return unwrapDataMember(answer.value.foundationObject()).toMap();
  } catch (const V2ProductionAPIError& error) {
    using Case = V2ProductionAPIError::Case;
    // Only a missing answer becomes none. A refusal such as a 404 is thrown on, so the caller does
    // not take it for an offline server and hold the edit.
    if (error.errorCase() != Case::transport && error.errorCase() != Case::serverNotRunning) throw;
  }
  co_return std::nullopt;
}

void V2ProductionAPIClient::keepRefusals(const QObject* owner, RefusalKeeper keeper) {
  // Entries of destroyed owners are cleared whenever a keeper is added, so the list does not grow
  // with them; takenOverOf skips those still present.
  std::erase_if(refusalKeepers_, [](const auto& kept) { return kept.first.isNull(); });
  refusalKeepers_.emplace_back(owner, std::move(keeper));
}

// Keepers are asked in the order they were added until one accepts, so a change counts once even
// if several would take it.
quint32 V2ProductionAPIClient::takenOverOf(const std::vector<MivoCore::FfiQueuedMutation>& refused) const {
  const auto taken = [this](const MivoCore::FfiQueuedMutation& change) {
    return std::any_of(refusalKeepers_.begin(), refusalKeepers_.end(),
                       [&change](const auto& kept) { return !kept.first.isNull() && kept.second(change); });
  };
  return static_cast<quint32>(std::count_if(refused.begin(), refused.end(), taken));
}

QCoro::Task<void> V2ProductionAPIClient::drainCoreOutbox(std::optional<QString> expectedOwnerID) {
  // The core's drain sends nothing while another of the account runs: a second drain at once would
  // find the queue "sent" and lay the held edits on records whose queued writes are still on their
  // way (a save's delete, say), so it waits for the one before it.
  const QPointer<V2ProductionAPIClient> self(this);
  auto drain = [self, before = lastDrain_,
                expectedOwnerID](const std::shared_ptr<SharedRun<bool>>&) -> QCoro::Task<bool> {
    // Each drain waits for the one asked just before it: with A running, B waits for A and C for
    // B.
    if (before && !before->isDone()) (void)co_await before->wait({});
    if (self) co_await self->drainOnce(expectedOwnerID);
    co_return true;
  };
  const std::shared_ptr<SharedRun<bool>> run = SharedRun<bool>::start(std::move(drain));
  // Set before waiting, so that a drain asked in the meantime queues behind this one.
  lastDrain_ = run;
  (void)co_await run->wait({});
}

QCoro::Task<void> V2ProductionAPIClient::drainOnce(std::optional<QString> expectedOwnerID) {
  // The client can be gone when an await resumes (a window torn down mid-drain): then nothing of
  // it is touched.
  const QPointer<V2ProductionAPIClient> self(this);
  std::optional<QString> account;
  try {
    account = co_await currentAccount();
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "Could not drain V2 mutation outbox: %s", error.what());
    co_return;
  }
  if (!self || !account) co_return;
  // The account may have changed since the drain was asked for; another account's queue is then
  // left alone.
  if (expectedOwnerID && *expectedOwnerID != *account) co_return;
  CoreClientFactory& cores = cores_;
  try {
    auto work = [&cores, owner = account->toStdString()] {
      const std::shared_ptr<CoreClientFactory::Client> core = cores.sharedCoreClient();
      // This drain's refusals are those the core's list did not hold before it.
      std::set<std::string> before;
      for (const MivoCore::FfiQueuedMutation& earlier : core->refusedMutations(owner))
        before.insert(earlier.id);
      const MivoCore::FfiDrainSummary drained = core->drainOutbox(owner);
      std::vector<MivoCore::FfiQueuedMutation> refused;
      // The list of refusals is read again only if this drain discarded something, and the ids
      // seen before it are taken out, so an old refusal is not reported twice.
      if (drained.discarded > 0) {
        refused = core->refusedMutations(owner);
        std::erase_if(refused,
                      [&before](const MivoCore::FfiQueuedMutation& m) { return before.contains(m.id); });
      }
      return std::tuple{drained, core->outboxPendingCount(owner), std::move(refused)};
    };
    const auto [summary, left, refused] = co_await offMain(pool_, std::move(work));
    if (!self) co_return;
    if (summary.stoppedOnTransient) qCCritical(AppLog::data, "Offline V2 replay paused; queue intact");
    if (summary.discarded > 0) {
      // The application's own writes refused are no change of the user's: logged, not told.
      std::vector<MivoCore::FfiQueuedMutation> users = refused;
      std::erase_if(users,
                    [](const MivoCore::FfiQueuedMutation& m) { return isBackgroundWrite(m.idempotencyKey); });
      // With 5 discarded and all 5 listed, 2 of them background writes, own is 2 and the user is
      // told of 3; if a keeper takes one, the signal carries (3, 1).
      const auto own = static_cast<quint32>(refused.size() - users.size());
      if (own > 0)
        qCInfo(AppLog::data, "The server refused %u of the application's own offline V2 writes; dropped",
               own);
      // The minimum keeps the unsigned subtraction from wrapping round should the list hold more
      // background refusals than the summary counted.
      const quint32 count = summary.discarded - std::min(own, summary.discarded);
      if (count > 0) {
        const quint32 takenOver = takenOverOf(users);
        qCWarning(AppLog::data,
                  "The server refused %u offline V2 mutations; %u were sent again, the rest not saved", count,
                  takenOver);
        Q_EMIT mutationsRefused(count, takenOver);
      }
    }
    // The held edits go once the queue before them went: a server that stopped it answers nothing.
    QueuedEdits& edits = *queuedEdits_;
    quint32 held = 0;
    // After a transient stop the held edits are only counted. Sending them would put them on
    // records whose queued writes have not gone out yet.
    if (summary.stoppedOnTransient)
      held = co_await edits.heldCount(*account);
    else
      held = co_await edits.sendHeld(*account);
    if (!self) co_return;
    // Adds both kinds of waiting work, so 2 queued mutations and 1 held edit report 3, and 0 means
    // nothing is left for this account.
    Q_EMIT outboxDrained(*account, left + held);
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "Could not drain V2 mutation outbox: %s", error.what());
  }
}

}  // namespace mivo
