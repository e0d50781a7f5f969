#include "Enrichment/CheckedWebFetch.hpp"

#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "Enrichment/PublicAddress.hpp"

namespace mivo {

namespace {

constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBufferBytes = 262144;

struct FetchReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    reply->abort();
    reply->deleteLater();
  }
};

// Takes the resolver's answer, named to the lookup by its slot's signature: Qt 6.4 keeps a
// callable handed to a lookup (a functor, a member pointer) when its answer is never delivered,
// and a stopped lookup's never is.
class LookupAnswer : public QObject {
  Q_OBJECT
 public:
  explicit LookupAnswer(EndableWait& answered) : answered_(answered) {}
  std::optional<QHostInfo> info;
 public Q_SLOTS:
  void take(const QHostInfo& result) {
    info = result;
    answered_.end();
  }

 private:
  EndableWait& answered_;
};

CheckedWebFetchError stopped() {
  return CheckedWebFetchError(CheckedWebFetchError::Kind::transport,
                              QStringLiteral("The fetch was stopped."));
}

}  // namespace

CheckedWebFetch::CheckedWebFetch(QNetworkAccessManager& network, Resolver resolver, AddressPolicy policy)
    : network_(network),
      resolver_(resolver ? std::move(resolver) : systemResolver(waits_.ref())),
      policy_(policy ? std::move(policy) : AddressPolicy(&isPublicAddress)) {}

CheckedWebFetch::~CheckedWebFetch() { stop(); }

void CheckedWebFetch::stop() {
  alive_.reset();
  waits_.end();
}

QCoro::Task<QList<QHostAddress>> CheckedWebFetch::systemResolve(QString host, OutsideWaits::Ref waits) {
  EndableWait answered;
  const OutsideWaits::Held held = waits.hold(answered);
  if (held.stopped()) throw stopped();
  LookupAnswer answer(answered);  // an answer still on its way is dropped with the frame
  const int lookup = QHostInfo::lookupHost(host, &answer, SLOT(take(QHostInfo)));
  co_await answered;
  if (!answer.info) {
    QHostInfo::abortHostLookup(lookup);
    throw stopped();
  }
  co_return answer.info->addresses();
}

CheckedWebFetch::Resolver CheckedWebFetch::systemResolver(const OutsideWaits::Ref& waits) {
  return [waits](QString host) { return systemResolve(std::move(host), waits); };
}

QCoro::Task<QHostAddress> CheckedWebFetch::checkedAddress(QUrl url, Resolver resolver, AddressPolicy policy) {
  const auto refuse = [] {
    return CheckedWebFetchError(
        CheckedWebFetchError::Kind::refusedAddress,
        QStringLiteral("The link points at a local or private address, which enrichment does not read."));
  };
  if (!resolver) resolver = systemResolver({});
  if (!policy) policy = &isPublicAddress;
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      !url.userInfo().isEmpty())
    throw refuse();
  const QString host = normalizedURLHost(url);
  if (host.isEmpty()) throw refuse();
  if (const auto literal = hostLiteral(host)) {
    if (!policy(*literal)) throw refuse();
    co_return *literal;
  }
  if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) {
    if (!policy(QHostAddress(QHostAddress::LocalHost))) throw refuse();
    co_return QHostAddress(QHostAddress::LocalHost);
  }
  // A number that is no address is no name either.
  if (isRefusedHost(host)) throw refuse();
  const QList<QHostAddress> addresses = co_await resolver(host);
  if (addresses.isEmpty())
    throw CheckedWebFetchError(CheckedWebFetchError::Kind::transport,
                               QStringLiteral("The host could not be found."));
  for (const QHostAddress& address : addresses)
    if (!policy(address)) throw refuse();
  co_return addresses.front();
}

QCoro::Task<QHostAddress> CheckedWebFetch::check(const QUrl& url) {
  const std::weak_ptr<const bool> alive = alive_;
  const QHostAddress address = co_await checkedAddress(url, resolver_, policy_);
  if (alive.expired()) throw stopped();
  co_return address;
}

QNetworkRequest CheckedWebFetch::pinnedRequest(const QUrl& url, const QHostAddress& address) {
  if (hostLiteral(normalizedURLHost(url))) return QNetworkRequest(url);
  // The connection goes to the address that was checked, never to a second lookup of the name;
  // the name still goes in the Host header, in TLS's server name and in the certificate check.
  QUrl target = url;
  QHostAddress bare = address;
  bare.setScopeId(QString());
  target.setHost(bare.toString());
  QNetworkRequest request(target);
  const QByteArray name = QUrl::toAce(url.host());
  request.setRawHeader("Host", url.port() == -1 ? name : name + ':' + QByteArray::number(url.port()));
  request.setPeerVerifyName(QString::fromLatin1(name));
  // HTTP/2 would name the authority from the address.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  return request;
}

QCoro::Task<CheckedWebAnswer> CheckedWebFetch::get(QUrl url, QByteArray accept,
                                                   std::chrono::milliseconds timeout, qint64 maxBytes) {
  QUrl current = url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!alive_) throw stopped();
    const QHostAddress address = co_await check(current);
    QNetworkRequest request = pinnedRequest(current, address);
    request.setRawHeader("Accept", accept);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // Ended by the reply's end, a second past its transfer limit, or this fetch's stop. Declared
    // before the reply, whose abort as it goes may still say it finished.
    EndableWait finished;
    const OutsideWaits::Held held = waits_.hold(finished);
    QObject delivery;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &delivery, [&finished] { finished.end(); });
    std::unique_ptr<QNetworkReply, FetchReplyDeleter> reply(network_.get(request));
    QNetworkReply* raw = reply.get();
    QByteArray body;
    bool capped = false;
    // The network thread reads no further ahead than this, so a host pushing more than the cap
    // fills neither memory nor the line: the transfer is aborted as the cap is crossed.
    raw->setReadBufferSize(std::min<qint64>(maxBytes + 1, kReadBufferBytes));
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &body, &capped, maxBytes] {
      body += raw->read(std::max<qint64>(0, maxBytes - body.size()));
      if (body.size() >= maxBytes && !capped) {
        capped = true;
        raw->abort();
      }
    });
    QObject::connect(raw, &QNetworkReply::finished, &delivery, [&finished] { finished.end(); });
    const std::weak_ptr<const bool> alive = alive_;
    const QPointer<QNetworkReply> replyAlive(raw);
    limit.start(timeout + std::chrono::seconds(1));
    if (!raw->isFinished()) co_await finished;
    // NOLINTNEXTLINE(bugprone-unused-return-value): its network manager was destroyed, and the reply with it
    if (!replyAlive) (void)reply.release();
    if (alive.expired() || !replyAlive) throw stopped();
    if (!capped) body += raw->read(std::max<qint64>(0, maxBytes - body.size()));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
      throw CheckedWebFetchError(CheckedWebFetchError::Kind::transport, raw->errorString());
    const int code = status.toInt();
    if (code >= 300 && code <= 399 && raw->hasRawHeader("Location")) {
      current = current.resolved(QUrl(QString::fromUtf8(raw->rawHeader("Location"))));
      continue;
    }
    co_return CheckedWebAnswer{code, QString::fromLatin1(raw->rawHeader("Content-Type")).toLower(), body,
                               current};
  }
  throw CheckedWebFetchError(CheckedWebFetchError::Kind::tooManyRedirects,
                             QStringLiteral("The page redirects too often."));
}

}  // namespace mivo

#include "CheckedWebFetch.moc"
