/*
 * Draws nonces by rejection sampling and writes digests as hexadecimal, sha256Hex joining the
 * pieces hexByteStrings makes.
 */
#include "Shell/SignInCrypto.hpp"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace mivo {

QString randomNonce(int length) {
  QString result;
  result.reserve(length);
  int remaining = length;
  auto* random = QRandomGenerator::system();
  while (remaining > 0) {
    for (int i = 0; i < 16 && remaining > 0; ++i) {
      const auto byte = static_cast<quint8>(random->generate64() & 0xff);
      // Bytes from 64 up are dropped, so about one in four is kept and every character stays
      // equally likely.
      if (byte < kNonceAlphabet.size()) {
        result.append(kNonceAlphabet.at(byte));
        --remaining;
      }
    }
  }
  return result;
}

QStringList hexByteStrings(const QByteArray& digest) {
  QStringList out;
  out.reserve(digest.size());
  // Without the quint8 cast, a byte such as 0xff could turn negative.
  for (const char byte : digest)
    out.append(QStringLiteral("%1").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0')));
  return out;
}

QString sha256Hex(const QString& text) {
  return hexByteStrings(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)).join(QString());
}

}  // namespace mivo
