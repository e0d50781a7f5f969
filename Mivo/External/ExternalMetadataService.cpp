/*
 * Runs a lookup as a chain of steps: read the user's keys on the pool, then pick the provider
 * directly or the cloud with the provider as fallback. The steps share fetchJSON, which caps,
 * checks and parses the answer, and they signal failure by throwing; lookup catches only what the
 * cloud step throws. Coroutine arguments are taken by value because they must survive the
 * suspensions.
 */
#include "External/ExternalMetadataService.hpp"

#include "Data/NetworkReplyPtr.hpp"
#include "Data/ReplyFinished.hpp"

#include <QNetworkReply>
#include <QTimer>
#include <memory>

#include "Data/AppLog.hpp"
#include "Data/BoundedReplyBody.hpp"
#include "Data/CloudIdentity.hpp"
#include "Data/OffMain.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

// The recognised provider and kind pairs: the only routes the cloud step may ask.
bool isKnownRoute(const QString& provider, const QString& kind) {
  static const QMap<QString, QStringList> routes{
      {QStringLiteral("tmdb"),
       {QStringLiteral("search"), QStringLiteral("details"), QStringLiteral("credits"),
        QStringLiteral("watch-providers"), QStringLiteral("season")}},
      {QStringLiteral("books"), {QStringLiteral("search"), QStringLiteral("volume")}},
      {QStringLiteral("spotify"),
       {QStringLiteral("search"), QStringLiteral("track"), QStringLiteral("auth-config"),
        QStringLiteral("token")}}};
  const auto it = routes.constFind(provider);
  // Kinds are matched per provider and by exact case: "books/credits" is refused although
  // "credits" is a kind of tmdb.
  return it != routes.constEnd() && it->contains(kind);
}

}  // namespace

ExternalMetadataService::ExternalMetadataService(Context context, QObject* parent)
    : QObject(parent), context_(context) {}

ExternalHosts ExternalMetadataService::hosts() const {
  return ExternalHosts::fromSettings(context_.defaults);
}

QStringList ExternalMetadataService::segments(const QString& path) {
  // "/tmdb//search/" gives "tmdb" and "search", so stray slashes do not change the route.
  return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool ExternalMetadataService::hasOwnKeys(const QString& path, const ExternalOwnKeys& keys) {
  const QStringList parts = segments(path);
  if (parts.isEmpty()) return false;
  const QString& provider = parts.front();
  if (provider == QLatin1String("tmdb")) return keys.tmdb.has_value();
  if (provider == QLatin1String("books")) return keys.googleBooks.has_value();
  // Spotify counts as configured only with both halves. A client ID alone sends the lookup to the
  // cloud first, yet is still handed to the own-key step if that fails.
  if (provider == QLatin1String("spotify")) return keys.spotifyClientID && keys.spotifyClientSecret;
  return false;
}

std::optional<QByteArray> ExternalMetadataService::cloudRoutePath(const QString& path) {
  const QStringList parts = segments(path);
  // Only the first two segments decide and form the route; later ones are left out of it.
  if (parts.size() < 2 || !isKnownRoute(parts[0], parts[1])) return std::nullopt;
  return QByteArrayLiteral("/v2/external/") + QUrl::toPercentEncoding(parts[0]) + '/' +
         QUrl::toPercentEncoding(parts[1]);
}

QString ExternalMetadataService::tmdbMediaType(const ExternalQuery& query) {
  // A missing or unknown type falls to "movie"; only the exact text "tv" selects shows.
  return query.value(QStringLiteral("type")) == QLatin1String("tv") ? QStringLiteral("tv")
                                                                    : QStringLiteral("movie");
}

// Accepts 1 to 20 characters. Comparing against ASCII "0" to "9" shuts out other Unicode digits,
// and with them anything like "/" or "?" that would change a URL path.
bool ExternalMetadataService::isTMDBId(const QString& id) {
  if (id.isEmpty() || id.size() > 20) return false;
  for (const QChar c : id)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

bool ExternalMetadataService::isSpotifyId(const QString& id) {
  if (id.isEmpty() || id.size() > 64) return false;
  for (const QChar c : id) {
    const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                    (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                    (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    if (!ok) return false;
  }
  return true;
}

ExternalOwnKeys ExternalMetadataService::readOwnKeys(SelfHostSecretStore& secrets) {
  const auto read = [&secrets](const char* account) -> std::optional<QString> {
    return secrets.keychainReadMigrating(QString::fromLatin1(account)).value;
  };
  // Filled by position, so the order has to follow the fields of ExternalOwnKeys.
  return ExternalOwnKeys{read(kTMDBKeyAccount), read(kGoogleBooksKeyAccount), read(kSpotifyClientIDAccount),
                         read(kSpotifyClientSecretAccount)};
}

QNetworkRequest ExternalMetadataService::makeRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setTransferTimeout(kTimeoutMs);
  // Redirects are not followed, so the Authorization header is not carried to another address; a
  // 3xx answer reaches fetchJSON and fails there as upstream.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  return request;
}

QCoro::Task<nlohmann::json> ExternalMetadataService::lookup(QString path, ExternalQuery query,
                                                            std::optional<nlohmann::json> body) {
  // This one reading of the keys serves the whole lookup, including the fallback; keys changed
  // during the cloud attempt count from the next lookup.
  ExternalOwnKeys keys =
      co_await offMain(context_.pool, [&secrets = context_.secrets] { return readOwnKeys(secrets); });
  // With own keys the cloud is not asked at all, and a failure goes straight to the caller.
  if (hasOwnKeys(path, keys)) co_return co_await lookupWithOwnKeys(path, query, body, keys);
  try {
    co_return co_await lookupThroughCloud(path, query, body);
  } catch (const ExternalMetadataFailure& failure) {
    // The answer's body may echo the request, so only its status is written.
    qCInfo(AppLog::externalMetadata, "Mivo Cloud lookup for %s failed, trying local keys: %s",
           qUtf8Printable(path), qUtf8Printable(failure.redactedDescription()));
  } catch (const std::exception& error) {
    // This handler has to stay after the more specific one: it would also match
    // ExternalMetadataFailure, and what() would then write part of the provider's body to the log.
    qCInfo(AppLog::externalMetadata, "Mivo Cloud lookup for %s failed, trying local keys: %s",
           qUtf8Printable(path), error.what());
  }
  // The fallback stands after the handlers because C++ does not allow co_await inside a catch
  // block. If it fails too, the caller sees its failure, and the cloud's remains only in the log.
  co_return co_await lookupWithOwnKeys(path, query, body, keys);
}

QCoro::Task<nlohmann::json> ExternalMetadataService::lookupThroughCloud(QString path, ExternalQuery query,
                                                                        std::optional<nlohmann::json> body) {
  // The route is checked before a token is requested, so an unrecognised path costs no identity
  // work and sends nothing.
  const auto route = cloudRoutePath(path);
  if (!route) throw ExternalMetadataFailure::unconfigured(QStringLiteral("That provider"));
  QList<QPair<QString, QString>> items;
  // QMap iterates in key order, so equal queries give equal text: type "tv" and query "dune"
  // become "query=dune&type=tv".
  for (auto it = query.cbegin(); it != query.cend(); ++it) items.append({it.key(), it.value()});
  const QUrl url = externalURL(hosts().cloud, *route, encodedQuery(items));
  if (!url.isValid()) throw ExternalMetadataFailure::malformed();
  CloudIdentity& identity = context_.identity;
  const QString token = co_await offMain(context_.pool, [&identity]() -> QString {
    // An empty token stands for no configured or signed-in cloud user. It is thrown as
    // unconfigured below, which makes lookup move on to the own keys.
    if (!identity.isConfigured() || !identity.currentUID()) return {};
    return identity.idToken(false);
  });
  if (token.isEmpty()) throw ExternalMetadataFailure::unconfigured(QStringLiteral("Mivo Cloud"));
  QNetworkRequest request = makeRequest(url);
  request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  nlohmann::json answer;
  if (body) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    answer = co_await fetchJSON(request, QByteArrayLiteral("POST"), QByteArray::fromStdString(body->dump()));
  } else {
    answer = co_await fetchJSON(request);
  }
  // An object with "data" is unwrapped: {"data":[1]} gives [1]. Other answers are returned whole.
  // The inner value may be of any JSON type, since fetchJSON checks only the outer one.
  if (answer.is_object() && answer.contains("data")) co_return answer["data"];
  co_return answer;
}

QCoro::Task<nlohmann::json> ExternalMetadataService::lookupWithOwnKeys(QString path, ExternalQuery query,
                                                                       std::optional<nlohmann::json> body,
                                                                       ExternalOwnKeys keys) {
  QStringList parts = segments(path);
  if (parts.isEmpty()) throw ExternalMetadataFailure::unconfigured(QStringLiteral("That provider"));
  // Taking the provider off leaves the rest for its own method: "tmdb/search" arrives there as
  // just "search".
  const QString provider = parts.takeFirst();
  if (provider == QLatin1String("tmdb")) co_return co_await lookupTMDB(parts, query, keys);
  if (provider == QLatin1String("books")) co_return co_await lookupBooks(parts, query, keys);
  if (provider == QLatin1String("spotify")) co_return co_await lookupSpotify(parts, query, body, keys);
  throw ExternalMetadataFailure::unconfigured(QStringLiteral("That provider"));
}

QCoro::Task<nlohmann::json> ExternalMetadataService::fetchJSON(QNetworkRequest request, QByteArray method,
                                                               std::optional<QByteArray> body) {
  NetworkReplyPtr reply(network_.sendCustomRequest(request, method, body.value_or(QByteArray())));
  QNetworkReply* raw = reply.get();
  // The collector is attached before the wait so that the cap applies while bytes arrive. It
  // borrows the reply and is declared after its owner, so it is destroyed first.
  BoundedReplyBody answer(*raw, static_cast<qint64>(mivo_base::answer_budget::kProviderLookup));
  co_await replyFinished(raw);
  // Tested before the status, so an answer over the cap is reported as tooLarge whatever its code.
  if (answer.tooLarge()) throw ExternalMetadataFailure::tooLarge();
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QByteArray bytes = answer.take();
  // Without an HTTP status no server answer was received, so a network error becomes a transport
  // failure. Once there is a status, the status decides, since Qt also sets error() for codes such
  // as 404.
  if (!status.isValid()) {
    if (raw->error() != QNetworkReply::NoError) throw ExternalTransportError(static_cast<int>(raw->error()));
    throw ExternalMetadataFailure::upstream(0, QString::fromUtf8(bytes));
  }
  const int code = status.toInt();
  if (code < 200 || code > 299) throw ExternalMetadataFailure::upstream(code, QString::fromUtf8(bytes));
  nlohmann::json parsed =
      nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array()))
    throw ExternalMetadataFailure::malformed();
  co_return parsed;
}

}  // namespace mivo
