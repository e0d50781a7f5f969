/*
 * Carries a migration's JSON requests and media transfers to one endpoint, as coroutines that
 * report failure by throwing. JSON calls build the address, obtain a credential and go through a
 * common sender, which repeats a request once after a 429. Media transfers send no credential and
 * check the target address instead. Both kinds share the same steps: a prepared request, a guard
 * for deadline and certificate placed before the first wait, and a wait that a cancel can end. The
 * cancel token is shared with the options, so one cancel reaches whichever step is running.
 */
#include "SelfHost/Migration/MigrationHTTPClient.hpp"

#include "Data/BoundedReplyBody.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/NetworkReplyPtr.hpp"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <chrono>

#include "Data/PinnedSelfHostSession.hpp"
#include "Data/ReplyFinished.hpp"
#include "Data/SelfHostTrust.hpp"
#include "Data/SignalOrEnd.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

using ReplyPtr = NetworkReplyPtr;

// Carries the deadline inside the request from prepared() to guard(); both must use the same
// attribute.
constexpr auto kTimeoutAttribute = QNetworkRequest::User;
constexpr qint64 kBytesPerMB = qint64{1024} * 1024;

// A reply without a status also gives 0 here, which is why isHTTPReply() tests for the attribute
// itself.
int statusOf(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isHTTPReply(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Decoding replaces invalid bytes with a substitute character, so encoding again no longer
// matches. A binary error body thus becomes empty text instead of garbage in a message.
QString utf8OrEmpty(const QByteArray& bytes) {
  QString text = QString::fromUtf8(bytes);
  return text.toUtf8() == bytes ? text : QString();
}

// Valid JSON with an array or nothing at the top level is refused too, as callers work on an
// object.
QJsonObject jsonObject(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) throw MigrationHTTPError::decoding(error.errorString());
  if (!doc.isObject()) throw MigrationHTTPError::decoding(QStringLiteral("top level is not an object"));
  return doc.object();
}

// The transport failure of a reply that has no HTTP status.
[[noreturn]] void throwTransport(QNetworkReply* reply) {
  throw MigrationHTTPError::unavailable(reply->errorString());
}

}  // namespace

// The payload's role depends on the kind: the whole message, the response body or the parser's
// detail. A 404 with body "gone" reads "HTTP 404: gone"; longer bodies are cut at 200 characters.
QString MigrationHTTPError::describe(Kind kind, int status, const QString& payload) {
  switch (kind) {
    case Kind::unavailable:
      return payload;
    case Kind::http:
      return QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") + payload.left(200);
    case Kind::decoding:
      return QStringLiteral("Unreadable reply: ") + payload;
    case Kind::unauthenticated:
      return QStringLiteral(
          "Not signed in to Mivo Cloud. Sign in first \u2014 the migration only reads your cloud library.");
    case Kind::invalidURL:
      return QStringLiteral("Bad request URL.");
  }
  return {};
}

// The specific types are tried first; failureSentence() takes whatever is left.
QString migrationErrorDescription(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  if (dynamic_cast<const MigrationCancelled*>(&error)) return QStringLiteral("Cancelled.");
  return failureSentence(error);
}

MigrationHTTPClient::MigrationHTTPClient(MigrationEndpoint endpoint, Options options)
    : endpoint_(std::move(endpoint)), options_(std::move(options)) {
  // The other methods use the token without a null test, so one must exist from here on.
  if (!options_.cancel) options_.cancel = std::make_shared<MigrationCancelToken>();
}

namespace {

bool isDotSegment(const QString& segment) {
  return segment == QLatin1String(".") || segment == QLatin1String("..");
}

// The slash is not among the characters left as they are, so an id such as "b/c" becomes "b%2Fc"
// and stays a single segment.
QString encodeSegment(const QString& segment) {
  return QString::fromLatin1(QUrl::toPercentEncoding(segment, ":@!$&'()*+,;="));
}

}  // namespace

void MigrationHTTPClient::appendSegment(QString& path, const QString& segment) {
  // An empty segment would vanish from the path, and dots would climb out of it (URL libraries
  // decode "%2E" back to a dot, so encoding cannot keep them inside).
  if (segment.isEmpty() || isDotSegment(segment)) throw MigrationHTTPError::invalidURL();
  // The separator goes only between segments: "a" followed by "b/c" gives "a/b%2Fc". The check
  // above runs before the path is touched, so a refused segment leaves it unchanged.
  if (!path.isEmpty()) path += QLatin1Char('/');
  path += encodeSegment(segment);
}

// Joins the path below the base's own path: base path "/api/" and "/v1/x" give "/api/v1/x".
// Splitting comes before decoding, so an encoded slash stays within its segment, and decoding
// before encoding keeps "a%2Fb" from becoming "a%252Fb".
QUrl MigrationHTTPClient::requestURL(const QUrl& base, const QString& path, const MigrationQuery& query) {
  QString relative = path;
  if (relative.startsWith(QLatin1Char('/'))) relative.remove(0, 1);
  QUrl url = base;
  QString joined = base.path(QUrl::FullyEncoded);
  if (joined.endsWith(QLatin1Char('/'))) joined.chop(1);
  for (const QString& piece : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const QString segment = QUrl::fromPercentEncoding(piece.toUtf8());
    // Tested on the decoded text, so "%2e%2e" is caught as well as "..".
    if (isDotSegment(segment)) throw MigrationHTTPError::invalidURL();
    joined += QLatin1Char('/') + encodeSegment(segment);
  }
  url.setPath(joined, QUrl::StrictMode);
  if (!query.isEmpty()) {
    QUrlQuery items;
    // Names and values are encoded by hand because QUrlQuery leaves a plus sign as it is, and many
    // servers read that as a space. "a+b" goes out as "a%2Bb".
    for (const auto& [name, value] : query)
      items.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(items.query(QUrl::FullyEncoded), QUrl::StrictMode);
  } else {
    // Clears any query the base address carries; the other branch replaces it.
    url.setQuery(QString());
  }
  // Strict parsing leaves the address invalid when a part is malformed, and that shows up here.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
    throw MigrationHTTPError::invalidURL();
  return url;
}

// Answers only whether plain http stays on this machine, so an https address gives false. Apart
// from "localhost", a host name gives a null address and is refused: no lookup is made.
bool MigrationHTTPClient::isLoopbackHTTP(const QUrl& url) {
  if (url.scheme() != QLatin1String("http")) return false;
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

bool MigrationHTTPClient::acceptsTransferURL(const QUrl& url) const {
  if (!url.isValid() || url.host().isEmpty()) return false;
  // Without a pinned session only the scheme is checked, so media may lie on another host than the
  // API.
  if (!endpoint_.usesPinnedSession)
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
  const QUrl& base = endpoint_.baseURL;
  // Default ports are filled in before comparing, so an https address without a port matches the
  // same host with 443 written out.
  return url.scheme() == base.scheme() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
         url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
             base.port(base.scheme() == QLatin1String("https") ? 443 : 80);
}

QNetworkRequest MigrationHTTPClient::prepared(const QUrl& url, int timeoutMs) const {
  // A pinned client applies this to API calls and media alike: http on loopback or https, nothing
  // else.
  if (endpoint_.usesPinnedSession) {
    if (url.scheme() == QLatin1String("http") && !isLoopbackHTTP(url))
      throw MigrationHTTPError::unavailable(
          QStringLiteral("The local server can only be reached over plain http on this computer."));
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
      throw MigrationHTTPError::invalidURL();
  }
  QNetworkRequest request(url);
  request.setAttribute(kTimeoutAttribute, timeoutMs);
  // A redirect comes back as a 3xx status, which the callers treat as a failure, so neither a
  // request nor its bearer header is carried on to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // One request at a time per client: HTTP/1.1 keep-alive answers a small request several times
  // faster than an HTTP/2 stream does against the self-host server.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  if (endpoint_.usesPinnedSession && url.scheme() == QLatin1String("https")) {
    // The self-signed certificate is vouched for by no authority: only the fingerprint admits it.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates({});
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
  }
  return request;
}

void MigrationHTTPClient::guard(QNetworkReply* reply) const {
  // The whole exchange is bounded; the reply's own transfer timer is not used.
  const int timeoutMs = reply->request().attribute(kTimeoutAttribute).toInt();
  // The reply is the timer's context object, so a reply destroyed earlier takes the callback with
  // it and abort() never runs on a dead pointer.
  if (timeoutMs > 0) QTimer::singleShot(timeoutMs, reply, [reply] { reply->abort(); });
  if (!endpoint_.usesPinnedSession || reply->request().url().scheme() != QLatin1String("https")) return;
  // Copied into the callback, which can run later and so does not reach back into the client. With
  // no stored fingerprint or an empty chain the answer is a refusal.
  const std::optional<QString> expected = endpoint_.pinnedFingerprint;
  guardPinnedReply(reply, [expected](const QList<QSslCertificate>& chain) {
    if (!expected || chain.isEmpty()) return false;
    return constantTimeEquals(sha256Hex(chain.first().toDer()).toStdString(),
                              expected->toLower().toStdString());
  });
}

// Waits for the reply while a cancel can abort it. The token is held locally so that it lives
// across the wait.
QCoro::Task<void> MigrationHTTPClient::finished(QNetworkReply* reply) {
  auto token = options_.cancel;
  const auto connection =
      QObject::connect(token.get(), &MigrationCancelToken::cancelled, reply, &QNetworkReply::abort);
  // Connecting first and testing second leaves no gap: a cancel raised before the connection is
  // seen here, a later one arrives by signal.
  if (token->isCancelled()) reply->abort();
  // The cancel's abort finishes the reply inside its call, which resumes the wait there.
  co_await replyFinished(reply);
  QObject::disconnect(connection);
  // An aborted reply looks like a transport failure; checking the token first lets the cancel
  // surface as a cancel.
  token->check();
}

QCoro::Task<void> MigrationHTTPClient::pause(int ms) {
  const std::shared_ptr<MigrationCancelToken> token = options_.cancel;
  // Checked on both sides of the wait: before, so an earlier cancel is not waited out; after, so a
  // pause cut short does not lead into the next request.
  token->check();
  // The cancel ends the pause inside its call.
  co_await signalOrEnd(*token, &MigrationCancelToken::cancelled, {}, std::chrono::milliseconds(ms));
  token->check();
}

// Runs for each JSON request and caches nothing, so the callback decides how fresh a cloud token
// is during a long run.
QCoro::Task<QString> MigrationHTTPClient::token() {
  // A copy: the task takes what it returns by move.
  if (endpoint_.credential == MigrationEndpoint::Credential::bearer) co_return QString(endpoint_.bearerToken);
  if (!options_.cloudToken) throw MigrationHTTPError::unauthenticated();
  QString value = co_await options_.cloudToken();
  if (value.isEmpty()) throw MigrationHTTPError::unauthenticated();
  co_return value;
}

QCoro::Task<QJsonObject> MigrationHTTPClient::get(QString path, MigrationQuery query) {
  // The address is built before the token is awaited, so a bad path fails without asking for a
  // credential.
  QNetworkRequest request = prepared(requestURL(endpoint_.baseURL, path, query), 60000);
  request.setRawHeader("Accept", "application/json");
  const QString bearer = co_await token();
  request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
  request.setRawHeader("x-mivo-client-platform", "macos");
  request.setRawHeader("x-correlation-id",
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
  // A page of the widest items the migration lists (records with their bodies), else one record.
  qint64 cap = static_cast<qint64>(mivo_base::answer_budget::kOneRecord);
  // The size limit follows the page size asked for: a "limit" of 50 allows for 50 records. Without
  // that parameter the allowance for one record stands.
  for (const auto& [name, value] : query)
    if (name == QLatin1String("limit"))
      cap = static_cast<qint64>(
          mivo_base::answer_budget::page(value.toULongLong(), mivo_base::answer_budget::Item::record));
  auto pending = send(request, "GET", {}, cap);
  co_return co_await std::move(pending);
}

QCoro::Task<QJsonObject> MigrationHTTPClient::post(QString path, QJsonObject body,
                                                   std::optional<QString> idempotencyKey) {
  const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
  QNetworkRequest request = prepared(requestURL(endpoint_.baseURL, path, {}), 60000);
  request.setRawHeader("Accept", "application/json");
  const QString bearer = co_await token();
  request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
  request.setRawHeader("x-mivo-client-platform", "macos");
  request.setRawHeader("x-correlation-id",
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
  // The repeat after a 429 reuses the same request and so the same key, which lets a server that
  // honours the key treat both as one operation.
  if (idempotencyKey) request.setRawHeader("Idempotency-Key", idempotencyKey->toUtf8());
  request.setRawHeader("Content-Type", "application/json");
  auto pending2 = send(request, "POST", bytes, static_cast<qint64>(mivo_base::answer_budget::kOneRecord));
  co_return co_await std::move(pending2);
}

// The parameters are taken by value because the coroutine suspends and a reference to a caller's
// temporary would dangle. They live in its frame, so the lambda below can capture them by
// reference for both attempts.
QCoro::Task<QJsonObject> MigrationHTTPClient::send(QNetworkRequest request, QByteArray method,
                                                   QByteArray body, qint64 maxResponseBytes) {
  options_.cancel->check();
  auto issue = [&]() {
    ReplyPtr reply(method == "GET" ? options_.network->get(request) : options_.network->post(request, body));
    guard(reply.get());
    return reply;
  };
  const auto tooLarge = [] {
    return MigrationHTTPError::unavailable(
        QStringLiteral("The server sent a larger answer than Mivo accepts for this request; "
                       "Mivo stopped reading it."));
  };
  ReplyPtr reply = issue();
  // Attached before the first wait, so it is in place when data arrives. Being declared after the
  // reply, it is also destroyed before it.
  BoundedReplyBody answer(*reply, maxResponseBytes);
  co_await finished(reply.get());
  // Tested ahead of the status, so an answer refused for its size is not reported as a transport
  // failure or as broken JSON.
  if (answer.tooLarge()) throw tooLarge();
  if (!isHTTPReply(reply.get())) throwTransport(reply.get());
  // One repeat only: a second 429 falls outside 200 to 299 below and is thrown as an HTTP error.
  if (statusOf(reply.get()) == 429) {
    co_await pause(options_.retryAfter429Ms);
    ReplyPtr second = issue();
    BoundedReplyBody secondAnswer(*second, maxResponseBytes);
    co_await finished(second.get());
    if (secondAnswer.tooLarge()) throw tooLarge();
    const int status = isHTTPReply(second.get()) ? statusOf(second.get()) : 0;
    const QByteArray bytes = secondAnswer.take();
    if (status < 200 || status > 299) throw MigrationHTTPError::http(status, utf8OrEmpty(bytes));
    co_return jsonObject(bytes);
  }
  const int status = statusOf(reply.get());
  const QByteArray bytes = answer.take();
  if (status < 200 || status > 299) throw MigrationHTTPError::http(status, utf8OrEmpty(bytes));
  // A success without a body, such as a 204, gives an empty object, because parsing zero bytes
  // would throw a decoding error.
  if (bytes.isEmpty()) co_return QJsonObject{};
  co_return jsonObject(bytes);
}

// Streams the media into a temporary file instead of memory and hands it over rewound. The caller
// owns the file, and destroying the pointer removes it from disk.
QCoro::Task<std::unique_ptr<QTemporaryFile>> MigrationHTTPClient::download(QUrl url) {
  options_.cancel->check();
  if (!acceptsTransferURL(url))
    throw MigrationHTTPError::unavailable(
        QStringLiteral("The media address is not on the server's own origin."));
  auto file = std::make_unique<QTemporaryFile>();
  if (!file->open())
    throw MigrationHTTPError::unavailable(QStringLiteral("Could not open a temporary file for the media."));
  ReplyPtr reply(options_.network->get(prepared(url, 120000)));
  guard(reply.get());
  const qint64 cap = options_.maxMediaBytes;
  struct Sink {
    bool tooLarge = false;
    bool writeFailed = false;
  };
  // Shared by both callbacks and this coroutine, so the flags stay valid for whichever of them
  // runs last.
  auto sinkState = std::make_shared<Sink>();
  QNetworkReply* raw = reply.get();
  QTemporaryFile* sink = file.get();
  // Bounds what Qt holds in memory to at most 1 MiB. For a smaller cap the extra byte lets an
  // overrun become visible: a cap of 10 gives a buffer of 11.
  raw->setReadBufferSize(std::min<qint64>(cap + 1, qint64{1024} * 1024));
  // Refuses early when the announced length exceeds the cap; exactly the cap passes. An answer
  // without a length is left to the byte count below.
  const auto announced = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, cap, sinkState] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (sinkState->tooLarge || !length.isValid() || length.toLongLong() <= cap) return;
    sinkState->tooLarge = true;
    raw->abort();
  });
  const auto streaming = QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, sink, cap, sinkState] {
    if (sinkState->tooLarge || sinkState->writeFailed) return;
    // Counted before writing, so the file never grows past the cap: with a cap of 100, 90 bytes
    // stored and 11 waiting make 101 and end the transfer.
    if (sink->size() + raw->bytesAvailable() > cap) {
      sinkState->tooLarge = true;
      raw->abort();
      return;
    }
    const QByteArray chunk = raw->readAll();
    if (sink->write(chunk) != chunk.size()) {
      sinkState->writeFailed = true;
      raw->abort();
    }
  });
  co_await finished(raw);
  // From here on the remaining bytes are read by this coroutine alone.
  QObject::disconnect(streaming);
  QObject::disconnect(announced);
  // The flags are examined before the status because the callbacks' own abort can leave a reply
  // with a 200 or with a misleading network error.
  const bool tooLarge = sinkState->tooLarge;
  const bool writeFailed = sinkState->writeFailed;
  if (tooLarge)
    throw MigrationHTTPError::unavailable(
        QStringLiteral("The media object is larger than %1 MB.").arg(cap / kBytesPerMB));
  if (writeFailed)
    throw MigrationHTTPError::unavailable(QStringLiteral("Could not write the media to a temporary file."));
  const int status = isHTTPReply(raw) ? statusOf(raw) : 0;
  if (status < 200 || status > 299) {
    QByteArray body;
    // An error body was streamed into the file like any other, so it is read back from there.
    // Beyond 4096 bytes it is left out and only the status is reported.
    if (file->size() <= 4096) {
      file->seek(0);
      body = file->readAll();
    }
    if (status == 0 && body.isEmpty()) throw MigrationHTTPError::http(0, raw->errorString());
    throw MigrationHTTPError::http(status, utf8OrEmpty(body));
  }
  // Bytes may still be buffered when the reply finishes, so they are drained here under the same
  // cap and write check.
  const QByteArray rest = raw->readAll();
  if (!rest.isEmpty() && file->size() + rest.size() > cap)
    throw MigrationHTTPError::unavailable(
        QStringLiteral("The media object is larger than %1 MB.").arg(cap / kBytesPerMB));
  if (!rest.isEmpty() && file->write(rest) != rest.size())
    throw MigrationHTTPError::unavailable(QStringLiteral("Could not write the media to a temporary file."));
  // Buffered data can still fail to reach the disk; flushing makes that an error here instead of a
  // short file for the reader.
  if (!file->flush())
    throw MigrationHTTPError::unavailable(QStringLiteral("Could not write the media to a temporary file."));
  file->seek(0);
  co_return file;
}

// The file is taken by reference and read while the request runs, so the caller must keep it alive
// and untouched until the task ends.
QCoro::Task<void> MigrationHTTPClient::upload(QTemporaryFile& file, QUrl url, QString contentType) {
  options_.cancel->check();
  if (!acceptsTransferURL(url))
    throw MigrationHTTPError::unavailable(
        QStringLiteral("The upload address is not on the server's own origin."));
  QNetworkRequest request = prepared(url, 300000);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
  // The position may be anywhere after earlier use, and the body is sent from the current position
  // on; without the rewind it could fall short of the announced length.
  file.seek(0);
  ReplyPtr reply(options_.network->put(request, &file));
  guard(reply.get());
  co_await finished(reply.get());
  const int status = isHTTPReply(reply.get()) ? statusOf(reply.get()) : 0;
  if (status < 200 || status > 299) {
    // Without a status there is no response body to quote, so Qt's own error text is passed on.
    if (status == 0) throw MigrationHTTPError::http(0, reply->errorString());
    throw MigrationHTTPError::http(status, utf8OrEmpty(reply->readAll()));
  }
}

}  // namespace mivo
