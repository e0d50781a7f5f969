/*
 * Builds the browser half of Spotify's authorization code flow with PKCE: random text serves as
 * verifier, its hash as challenge, and the address carries the challenge but not the verifier. The
 * caller must keep the verifier, because the later token exchange has to present it.
 */
#include "External/SpotifyPKCE.hpp"

#include <QCryptographicHash>
#include <vector>

#include "External/ExternalHosts.hpp"

namespace mivo::spotify_pkce {

// The URL alphabet with the padding dropped: 32 bytes give 43 characters, the shortest verifier
// PKCE allows.
QString base64URL(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> randomBase64URL(std::size_t byteCount, const RandomSource& random) {
  std::vector<unsigned char> buffer(byteCount);
  // An absent or failing source gives nullopt, so a half-filled buffer is never used.
  if (!random || !random(buffer.data(), buffer.size())) return std::nullopt;
  return base64URL(
      QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size())));
}

QString codeChallenge(const QString& verifier) {
  // Hashes the verifier's text, not the bytes it encodes, as S256 demands.
  return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QUrl authorizeURL(const QUrl& accountsHost, const QString& clientID, const QString& redirectURI,
                  const QString& challenge, const QString& state) {
  const QList<QPair<QString, QString>> items{
      {QStringLiteral("response_type"), QStringLiteral("code")},
      {QStringLiteral("client_id"), clientID},
      {QStringLiteral("scope"), QString::fromLatin1(kScope)},
      {QStringLiteral("redirect_uri"), redirectURI},
      {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
      {QStringLiteral("code_challenge"), challenge},
      {QStringLiteral("state"), state}};
  return externalURL(accountsHost, "/authorize", encodedQuery(items));
}

}  // namespace mivo::spotify_pkce
