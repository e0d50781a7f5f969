/*
 * Decides what happens to a TLS challenge by comparing the leaf certificate's hash with a stored
 * fingerprint. Challenges that do not concern the configured self-host server keep the platform's
 * default handling. Once the host matches, there is no way back to that default: a missing chain,
 * a missing fingerprint or a mismatch cancels.
 */
#include "Data/SelfHostTrust.hpp"

#include <QCryptographicHash>

#include "Data/BackendMode.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // XOR leaves bits only where the bytes differ ('a' ^ 'c' is 0x02), and OR keeps them to the
    // end.
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

TrustDisposition evaluateSelfHostTrust(const TrustChallenge& challenge, const UserDefaults& defaults) {
  if (!challenge.isServerTrust || !isSelfHostedBackend(defaults))
    return TrustDisposition::performDefaultHandling;
  const auto base = resolvedAPIBaseURL(defaults);
  if (!base || base->host().isEmpty()) return TrustDisposition::performDefaultHandling;
  // Host names ignore case, so a difference in case alone must not skip the pin.
  if (challenge.host.compare(base->host(), Qt::CaseInsensitive) != 0) {
    return TrustDisposition::performDefaultHandling;
  }
  if (!challenge.certificateChain || challenge.certificateChain->isEmpty()) return TrustDisposition::cancel;
  const auto expected = defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey));
  if (!expected) return TrustDisposition::cancel;
  const std::string actual = sha256Hex(challenge.certificateChain->first()).toStdString();
  // sha256Hex() gives lower case, so a fingerprint stored in capitals still matches.
  const std::string wanted = expected->toLower().toStdString();
  return constantTimeEquals(actual, wanted) ? TrustDisposition::useCredential : TrustDisposition::cancel;
}

}  // namespace mivo
