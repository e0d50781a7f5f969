// The records music playback shares: the music services (MacMusicProvider), the failures of
// linking and playback with their messages (MacMusicError), the Spotify link
// (SpotifyCredentials, stored as JSON in the keychain) and the playback state kept per account
// in the local cache (MacMusicPlaybackCache). Dates are seconds since 2001-01-01 UTC.
// Plain values; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "Bookmarks/ResourceItem.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

enum class MacMusicProvider { spotify, appleMusic };

QString rawValue(MacMusicProvider provider);
QString displayName(MacMusicProvider provider);
std::optional<MacMusicProvider> musicProviderFromRaw(const QString& raw);

class MacMusicError : public ServiceError {
 public:
  enum class Case {
    service,
    providerNotLinked,
    songNotFound,
    spotifyConfiguration,
    authorizationCancelled,
    invalidCallback,
    noActiveSpotifyDevice,
    spotifyPremiumRequired
  };
  explicit MacMusicError(Case kind, const QString& serviceMessage = {});
  static MacMusicError service(const QString& message) { return MacMusicError(Case::service, message); }
  Case kind() const { return kind_; }
  QString message() const { return QString::fromStdString(what()); }

 private:
  Case kind_;
};

// Now, as seconds since 2001-01-01 00:00:00 UTC.
double referenceNow();

struct SpotifyCredentials {
  QString accessToken;
  QString refreshToken;
  double expiresAt = 0;  // already 30 s before the token's real end

  QByteArray encode() const;
  // None unless all three keys hold values of the right type.
  static std::optional<SpotifyCredentials> decode(const QByteArray& data);
};

struct MacMusicPlaybackCache {
  std::optional<ResourceItem> currentSong;
  MacMusicProvider selectedProvider = MacMusicProvider::appleMusic;
  double savedAt = 0;

  nlohmann::json encode() const;
  // Throws coding::JSONDecodingError when "selectedProvider" or "savedAt" is missing or wrong.
  static MacMusicPlaybackCache decode(const nlohmann::json& value);
  // The local cache's record coding.
  QByteArray encodeJSON() const { return QByteArray::fromStdString(encode().dump()); }
  static MacMusicPlaybackCache decodeJSON(const QByteArray& data);
};

}  // namespace mivo
