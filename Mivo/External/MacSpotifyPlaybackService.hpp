// MacSpotifyPlaybackService: the Spotify link for playback and the player commands on the
// user's active Spotify device. Sign-in is the authorization-code flow with PKCE in the
// browser; the backend (or, in self-host mode, this application's own external lookup) hands
// out the client id and performs the code exchange and every refresh, so no client secret is
// handled here. The link (access and refresh token) lives in the keychain as one item, written
// anew before the old one is removed.
// Main thread; keychain work runs on the thread pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QNetworkAccessManager>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "External/ExternalHosts.hpp"
#include "External/MusicRecords.hpp"
#include "External/SpotifyPKCE.hpp"

namespace mivo {

class Keychain;
class UserDefaults;
class V2DynamicAPI;
class ExternalMetadataService;
class WebAuthenticationSession;

inline constexpr const char* kSpotifyPlaybackKeychainService = "MivoMac.spotify.playback";
inline constexpr const char* kSpotifyPlaybackKeychainAccount = "current";

class MacSpotifyPlaybackService : public QObject {
  Q_OBJECT
 public:
  struct Context {
    UserDefaults& defaults;
    V2DynamicAPI& api;
    ExternalMetadataService& lookup;
    Keychain& keychain;
    QThreadPool& pool;
    WebAuthenticationSession& auth;
    spotify_pkce::RandomSource random;
    // Readies the platform for the sign-in callback (the URL scheme handler); blocking, run on
    // the pool. May be null.
    std::function<void()> prepareCallback = nullptr;
  };
  static constexpr int kCommandTimeoutMs = 60'000;

  explicit MacSpotifyPlaybackService(Context context, QObject* parent = nullptr);

  // Reads the stored link once (at start).
  QCoro::Task<void> load();
  QCoro::Task<void> connect();
  // Forgets the link in memory and in the keychain.
  QCoro::Task<void> disconnect();
  QCoro::Task<bool> hasCredentials();
  QCoro::Task<void> play(QString trackID);
  QCoro::Task<void> pause();
  QCoro::Task<void> resume();
  QCoro::Task<QString> validAccessToken();

  const std::optional<SpotifyCredentials>& credentials() const { return credentials_; }

  static SpotifyCredentials parseTokenResponse(const nlohmann::json& answer,
                                               const std::optional<QString>& fallbackRefreshToken,
                                               double now);
  static std::optional<QString> spotifyErrorMessage(const nlohmann::json& object);
  // The outcome of a player command's answer; throws the matching MacMusicError.
  static void classifyPlayerAnswer(int status, const QByteArray& body);

  // Blocking keychain access (tests call them directly).
  std::optional<SpotifyCredentials> loadCredentials() { return readCredentials(context_.keychain); }
  // Writes the new link before the old one goes; throws MacMusicError when the keychain fails.
  void storeCredentials(const std::optional<SpotifyCredentials>& credentials) {
    writeCredentials(context_.keychain, credentials);
  }

 private:
  QCoro::Task<nlohmann::json> authConfig();
  QCoro::Task<nlohmann::json> tokenGrant(nlohmann::json body);
  QCoro::Task<void> signIn();
  QCoro::Task<void> sendPlayerCommand(QByteArray path, std::optional<QByteArray> body);
  QCoro::Task<void> persist();
  // What the pool runs: the keychain alone, so that a service gone meanwhile is not reached.
  static std::optional<SpotifyCredentials> readCredentials(Keychain& keychain);
  static void writeCredentials(Keychain& keychain, const std::optional<SpotifyCredentials>& credentials);

  Context context_;
  QNetworkAccessManager network_;
  std::optional<SpotifyCredentials> credentials_;
};

}  // namespace mivo
