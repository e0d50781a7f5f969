/*
 * Prepares a request so that ordinary certificate trust cannot pass it, then lets an admission
 * test judge the reply's peer. preparePinnedRequest() has to run before the request is sent, and
 * guardPinnedReply() as soon as the reply exists, before the handshake signals can fire. The
 * fingerprint overload only builds a test around evaluateSelfHostTrust() and hands it to the
 * general one.
 */
#include "Data/PinnedSelfHostSession.hpp"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <utility>

#include "Data/SelfHostTrust.hpp"

namespace mivo {

namespace {

QList<QByteArray> derChain(const QList<QSslCertificate>& chain) {
  QList<QByteArray> der;
  for (const auto& certificate : chain) der.push_back(certificate.toDer());
  return der;
}

}  // namespace

bool preparePinnedRequest(QNetworkRequest& request, const UserDefaults& defaults) {
  // The empty chain asks only whether this host is pinned at all; any answer but default handling
  // means it is.
  const TrustChallenge probe{true, request.url().host(), QList<QByteArray>{}};
  const bool pinned = request.url().scheme() == QLatin1String("https") &&
                      evaluateSelfHostTrust(probe, defaults) != TrustDisposition::performDefaultHandling;
  if (!pinned) return false;
  // No certificate authority vouches for the self-signed certificate: every handshake reports
  // errors, and only the stored fingerprint can admit it.
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setCaCertificates({});
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(ssl);
  return true;
}

void guardPinnedReply(QNetworkReply* reply, const UserDefaults& defaults) {
  const QString host = reply->request().url().host();
  // defaults is captured by reference and read during the handshake, so it must outlive the reply;
  // the host is copied.
  guardPinnedReply(reply, [&defaults, host](const QList<QSslCertificate>& chain) {
    return evaluateSelfHostTrust(TrustChallenge{true, host, derChain(chain)}, defaults) ==
           TrustDisposition::useCredential;
  });
}

void guardPinnedReply(QNetworkReply* reply, PeerAdmission admits) {
  QObject::connect(
      reply, &QNetworkReply::sslErrors, reply,
      [reply, admits](const QList<QSslError>& errors) {
        QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
        // The chain can still be empty when errors are reported; the first error's certificate
        // then stands for the peer.
        if (chain.isEmpty() && !errors.isEmpty()) chain = {errors.first().certificate()};
        // Qt heeds this call only while sslErrors is being delivered, hence the direct connection.
        if (admits(chain)) reply->ignoreSslErrors(errors);
      },
      Qt::DirectConnection);
  // A second look once the handshake is done, before any request byte is written.
  QObject::connect(
      reply, &QNetworkReply::encrypted, reply,
      [reply, admits = std::move(admits)] {
        // Also judges a handshake that reported no errors and so never reached the test above.
        if (!admits(reply->sslConfiguration().peerCertificateChain())) reply->abort();
      },
      Qt::DirectConnection);
}

}  // namespace mivo
