/*
 * Turns music failures, provider names, the Spotify link and the playback record into text or JSON
 * and reads the stored forms back. The two records treat bad input differently:
 * SpotifyCredentials::decode returns none, while MacMusicPlaybackCache::decode reports through
 * coding::dataCorrupted, which does not return. The texts written by rawValue are the ones
 * musicProviderFromRaw accepts, so changing one side alone leaves saved records unreadable.
 * displayName has no part in that round trip.
 */
#include "External/MusicRecords.hpp"

#include <QDateTime>

#include "Data/JSONCoding.hpp"

namespace mivo {

namespace {

// Case::service is the one kind that shows serviceMessage; the others drop it. There is no default
// label, so a compiler that checks enum switches can point at a kind added without a message.
QString messageOf(MacMusicError::Case kind, const QString& serviceMessage) {
  using C = MacMusicError::Case;
  switch (kind) {
    case C::service:
      return serviceMessage;
    case C::providerNotLinked:
      return QStringLiteral("Link Spotify or Apple Music first.");
    case C::songNotFound:
      return QStringLiteral("This saved song could not be matched.");
    case C::spotifyConfiguration:
      return QStringLiteral("Spotify sign in is not configured on the server.");
    case C::authorizationCancelled:
      return QStringLiteral("Music service sign in was cancelled.");
    case C::invalidCallback:
      return QStringLiteral("Music service sign in returned an invalid response.");
    case C::noActiveSpotifyDevice:
      return QStringLiteral("Open Spotify and start a device, then try again.");
    case C::spotifyPremiumRequired:
      return QStringLiteral("Spotify Premium is required for playback control.");
  }
  return serviceMessage;
}

}  // namespace

QString rawValue(MacMusicProvider provider) {
  return provider == MacMusicProvider::spotify ? QStringLiteral("spotify") : QStringLiteral("appleMusic");
}

QString displayName(MacMusicProvider provider) {
  return provider == MacMusicProvider::spotify ? QStringLiteral("Spotify") : QStringLiteral("Apple Music");
}

std::optional<MacMusicProvider> musicProviderFromRaw(const QString& raw) {
  if (raw == QLatin1String("spotify")) return MacMusicProvider::spotify;
  if (raw == QLatin1String("appleMusic")) return MacMusicProvider::appleMusic;
  return std::nullopt;
}

// The text is settled before the base class is built, because message() reads it back from what().
MacMusicError::MacMusicError(Case kind, const QString& serviceMessage)
    : ServiceError(messageOf(kind, serviceMessage)), kind_(kind) {}

double referenceNow() {
  constexpr qint64 kReferenceEpochMs = 978'307'200'000;
  // The subtraction is done in whole milliseconds and the division in floating point, so fractions
  // survive: 978307201500 gives 1.5.
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QByteArray SpotifyCredentials::encode() const {
  const nlohmann::json object{{"accessToken", accessToken.toStdString()},
                              {"refreshToken", refreshToken.toStdString()},
                              {"expiresAt", expiresAt}};
  return QByteArray::fromStdString(object.dump());
}

std::optional<SpotifyCredentials> SpotifyCredentials::decode(const QByteArray& data) {
  // With exceptions switched off, broken or empty data yields a discarded value, which is_object()
  // then refuses along with valid JSON of another kind.
  const auto object = nlohmann::json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto access = object.find("accessToken"), refresh = object.find("refreshToken"),
             expires = object.find("expiresAt");
  // is_number() also takes an expiresAt written as a whole number; get<double>() converts it.
  if (access == object.end() || !access->is_string() || refresh == object.end() || !refresh->is_string() ||
      expires == object.end() || !expires->is_number())
    return std::nullopt;
  return SpotifyCredentials{QString::fromStdString(access->get<std::string>()),
                            QString::fromStdString(refresh->get<std::string>()), expires->get<double>()};
}

nlohmann::json MacMusicPlaybackCache::encode() const {
  nlohmann::json object{{"selectedProvider", rawValue(selectedProvider).toStdString()}, {"savedAt", savedAt}};
  // With no song the key is left out; decode reads a missing key and a null alike as no song.
  if (currentSong) object["currentSong"] = currentSong->encode();
  return object;
}

MacMusicPlaybackCache MacMusicPlaybackCache::decode(const nlohmann::json& value) {
  if (!value.is_object()) coding::dataCorrupted({}, QStringLiteral("The playback record is not an object."));
  MacMusicPlaybackCache cache;
  const auto provider = value.find("selectedProvider");
  if (provider == value.end() || !provider->is_string())
    coding::dataCorrupted({}, QStringLiteral("No selectedProvider."));
  const auto parsed = musicProviderFromRaw(QString::fromStdString(provider->get<std::string>()));
  // The match is exact, so "Spotify" with a capital fails here instead of leaving the struct's
  // appleMusic default in place.
  if (!parsed) coding::dataCorrupted({}, QStringLiteral("Unknown selectedProvider."));
  cache.selectedProvider = *parsed;
  const auto saved = value.find("savedAt");
  if (saved == value.end() || !saved->is_number()) coding::dataCorrupted({}, QStringLiteral("No savedAt."));
  cache.savedAt = saved->get<double>();
  if (const auto song = value.find("currentSong"); song != value.end() && !song->is_null())
    cache.currentSong = ResourceItem::decode(*song);
  return cache;
}

MacMusicPlaybackCache MacMusicPlaybackCache::decodeJSON(const QByteArray& data) {
  const auto value = nlohmann::json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
  if (value.is_discarded()) coding::dataCorrupted({}, QStringLiteral("The playback record is not JSON."));
  return decode(value);
}

}  // namespace mivo
