// ExternalMetadataService: the application's one entry for film, TV, book and song metadata of
// outside services (TMDB, Google Books, Spotify), named by a route path "<provider>/<kind>"
// with text parameters and, for the Spotify token grants, a JSON body. With the user's own keys
// for the provider (keychain, read at every lookup) the provider is asked directly; otherwise
// the cloud's external routes are asked first and, when that fails, the provider with whatever
// keys there are. Holds no state beyond its network manager: nothing is cached.
// Lives on the main thread; keychain reads run on the thread pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <nlohmann/json.hpp>
#include <optional>

#include "External/ExternalFailure.hpp"
#include "External/ExternalHosts.hpp"

namespace mivo {

class UserDefaults;
class SelfHostSecretStore;
class CloudIdentity;

inline constexpr const char* kTMDBKeyAccount = "provider-tmdb-key";
inline constexpr const char* kGoogleBooksKeyAccount = "provider-google-books-key";
inline constexpr const char* kSpotifyClientIDAccount = "provider-spotify-client-id";
inline constexpr const char* kSpotifyClientSecretAccount = "provider-spotify-client-secret";
inline constexpr const char* kSpotifyRedirectURI = "mivo://spotify-auth";

// The user's own service keys; a missing or empty item is none.
struct ExternalOwnKeys {
  std::optional<QString> tmdb, googleBooks, spotifyClientID, spotifyClientSecret;
};

using ExternalQuery = QMap<QString, QString>;

class ExternalMetadataService : public QObject {
  Q_OBJECT
 public:
  struct Context {
    UserDefaults& defaults;
    SelfHostSecretStore& secrets;
    CloudIdentity& identity;  // the cloud step's credential: the signed-in cloud user's token
    QThreadPool& pool;
  };
  static constexpr int kTimeoutMs = 20'000;

  explicit ExternalMetadataService(Context context, QObject* parent = nullptr);

  // One lookup. Throws ExternalMetadataFailure, ExternalTransportError.
  QCoro::Task<nlohmann::json> lookup(QString path, ExternalQuery query,
                                     std::optional<nlohmann::json> body = std::nullopt);

  // The route path's segments, empty ones dropped.
  static QStringList segments(const QString& path);
  static bool hasOwnKeys(const QString& path, const ExternalOwnKeys& keys);
  // The cloud route of a recognised provider and kind ("tmdb/search" → "/v2/external/tmdb/search",
  // each segment encoded); none for anything else, so the cloud credential reaches no other route.
  static std::optional<QByteArray> cloudRoutePath(const QString& path);
  static QString tmdbMediaType(const ExternalQuery& query);
  static std::optional<nlohmann::json> spotifyTrackObject(const nlohmann::json& track, const QUrl& openHost);
  static nlohmann::json spotifyTokenObject(const nlohmann::json& answer);
  // TMDB ids are decimal digits; Spotify ids base-62.
  static bool isTMDBId(const QString& id);
  static bool isSpotifyId(const QString& id);

  // Sends one prepared request; the parsed answer (an object or an array). Throws as lookup.
  QCoro::Task<nlohmann::json> fetchJSON(QNetworkRequest request, QByteArray method = "GET",
                                        std::optional<QByteArray> body = std::nullopt);

  // Blocking, on the pool: the secret store alone, so that a service gone meanwhile is not reached.
  static ExternalOwnKeys readOwnKeys(SelfHostSecretStore& secrets);
  ExternalHosts hosts() const;
  // Requests go to this manager (tests and benchmarks may inspect it).
  QNetworkAccessManager& network() { return network_; }

 private:
  QCoro::Task<nlohmann::json> lookupThroughCloud(QString path, ExternalQuery query,
                                                 std::optional<nlohmann::json> body);
  QCoro::Task<nlohmann::json> lookupWithOwnKeys(QString path, ExternalQuery query,
                                                std::optional<nlohmann::json> body, ExternalOwnKeys keys);
  QCoro::Task<nlohmann::json> lookupTMDB(QStringList segments, ExternalQuery query, ExternalOwnKeys keys);
  QCoro::Task<nlohmann::json> lookupBooks(QStringList segments, ExternalQuery query, ExternalOwnKeys keys);
  QCoro::Task<nlohmann::json> lookupSpotify(QStringList segments, ExternalQuery query,
                                            std::optional<nlohmann::json> body, ExternalOwnKeys keys);
  QCoro::Task<nlohmann::json> requestSpotifyToken(QList<QPair<QString, QString>> form, QString clientID,
                                                  QString clientSecret);
  QCoro::Task<QString> spotifyClientCredentialsToken(QString clientID, std::optional<QString> clientSecret);
  static QNetworkRequest makeRequest(const QUrl& url);

  Context context_;
  QNetworkAccessManager network_;
};

}  // namespace mivo
