// The PKCE material and authorize address of the Spotify sign-in (authorization code with
// S256): base64url random texts, the code challenge of a verifier, and the authorize address
// with its seven query items in their fixed order. Pure functions; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace mivo::spotify_pkce {

// Fills the buffer with secure random bytes; false on failure.
using RandomSource = std::function<bool(unsigned char* out, std::size_t length)>;

inline constexpr const char* kScope =
    "user-read-playback-state user-modify-playback-state user-library-read user-library-modify";

QString base64URL(const QByteArray& bytes);
// `byteCount` random bytes in base64url form; none when the source fails.
std::optional<QString> randomBase64URL(std::size_t byteCount, const RandomSource& random);
QString codeChallenge(const QString& verifier);
QUrl authorizeURL(const QUrl& accountsHost, const QString& clientID, const QString& redirectURI,
                  const QString& challenge, const QString& state);

}  // namespace mivo::spotify_pkce
