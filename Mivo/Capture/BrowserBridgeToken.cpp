/*
 * Decides admission from two strings: the origin by its prefix, the token by deriving the expected
 * one from the key and comparing both in full.
 */
#include "Capture/BrowserBridgeToken.hpp"

#include <QCryptographicHash>

namespace mivo::bridgetoken {

QString sha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool constantTimeEquals(const QString& a, const QString& b) {
  const QByteArray left = a.toUtf8();
  const QByteArray right = b.toUtf8();
  const qsizetype longest = std::max(left.size(), right.size());
  // Seeded with the length check, because a missing byte is read as 0 below: "a" and "a" followed
  // by a zero byte would otherwise come out equal. OR only adds bits, so a difference once found
  // stays.
  unsigned difference = left.size() == right.size() ? 0U : 1U;
  for (qsizetype i = 0; i < longest; ++i) {
    const auto x = i < left.size() ? static_cast<unsigned char>(left[i]) : 0U;
    const auto y = i < right.size() ? static_cast<unsigned char>(right[i]) : 0U;
    difference |= x ^ y;
  }
  return difference == 0;
}

QString keyToken(const QString& key) { return sha256Hex(QString::fromLatin1(kKeyLabel) + key); }

bool isValidToken(const QString& token, const QString& key) {
  if (token.isEmpty() || key.isEmpty()) return false;
  return constantTimeEquals(token, keyToken(key));
}

bool isAllowedOrigin(const QString& origin) {
  // An upgrade without an origin gets through here, and its hello must still carry the token.
  if (origin.isEmpty()) return true;
  const QString lower = origin.toLower();
  return lower.startsWith(QLatin1String("chrome-extension://")) ||
         lower.startsWith(QLatin1String("moz-extension://")) ||
         lower.startsWith(QLatin1String("safari-web-extension://"));
}

}  // namespace mivo::bridgetoken
