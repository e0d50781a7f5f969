// Pinning of the self-host server's certificate: a TLS connection to the self-host host is
// admitted only when the leaf certificate's SHA-256 equals the fingerprint stored under
// "backend.selfHostedFingerprint", read afresh for every handshake. Stateless; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>

namespace mivo {

class UserDefaults;

enum class TrustDisposition { useCredential, performDefaultHandling, cancel };

struct TrustChallenge {
  bool isServerTrust = true;
  QString host;                                       // the protection space's host
  std::optional<QList<QByteArray>> certificateChain;  // DER, leaf first; none without a trust object
};

TrustDisposition evaluateSelfHostTrust(const TrustChallenge& challenge, const UserDefaults& defaults);

// Lower-case hexadecimal SHA-256 of the bytes.
QString sha256Hex(const QByteArray& bytes);
// Equal length and equal bytes, compared without stopping at the first difference.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace mivo
