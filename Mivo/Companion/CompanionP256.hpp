// P-256 over OpenSSL 3 for the companion's device identity: a private key as its 32-byte raw
// scalar, public keys in X9.63 uncompressed form (65 bytes), and ECDSA over SHA-256 with the
// signature as 64 raw bytes (r then s, big-endian). Any thread; no shared state.
#pragma once

#include <QByteArray>
#include <optional>

namespace mivo::p256 {

// A fresh private scalar from the secure random source; none when the source fails.
std::optional<QByteArray> generatePrivateKey();
// The public key of a raw scalar; none when the bytes are not a valid P-256 scalar.
std::optional<QByteArray> publicKeyOf(const QByteArray& privateKey);
// None when the key is invalid or signing fails.
std::optional<QByteArray> sign(const QByteArray& message, const QByteArray& privateKey);
bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace mivo::p256
