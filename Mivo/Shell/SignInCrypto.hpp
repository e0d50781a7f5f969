// Nonces and digests of the sign-in flows. Pure functions; any thread may call.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mivo {

// The 64 characters a nonce is drawn from (no "W").
inline constexpr QStringView kNonceAlphabet =
    u"0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";

// `length` (at least 1) characters of kNonceAlphabet from the system's secure random source.
QString randomNonce(int length);
// The digest's bytes as two-character lowercase hexadecimal strings, in order.
QStringList hexByteStrings(const QByteArray& digest);
// SHA-256 of the text's UTF-8 bytes as 64 lowercase hexadecimal characters.
QString sha256Hex(const QString& text);

}  // namespace mivo
