// The addresses of the outside services the external lookups reach: the cloud's external
// routes, TMDB (API and images), Google Books, and Spotify (Web API, accounts, open links).
// Each is a setting ("external.<name>") with the public service as its default, so a stub
// or a mirror can stand in. Read afresh at every use; any thread.
#pragma once

#include <QUrl>

#include "Bookmarks/ResourceTypes.hpp"

namespace mivo {

class UserDefaults;

struct ExternalHosts {
  QUrl cloud;  // the cloud's base; its external routes lie under "/v2/external/"
  QUrl tmdbAPI;
  QUrl tmdbImages;
  QUrl googleBooks;
  QUrl spotifyAPI;
  QUrl spotifyAccounts;
  QUrl spotifyOpen;

  static ExternalHosts fromSettings(const UserDefaults& defaults);
  static ExternalHosts defaults();
  // The image hosts the user's settings name in place of the public services: the TMDB image
  // host for films and shows, the Google Books host for covers, the Spotify Web API host for
  // album art. Settings left at their defaults add nothing.
  static ConfiguredArtworkHosts configuredArtwork(const UserDefaults& defaults);
  // The setting keys, for the settings editor and tests.
  static const char* const kCloudKey;
  static const char* const kTMDBAPIKey;
  static const char* const kTMDBImagesKey;
  static const char* const kGoogleBooksKey;
  static const char* const kSpotifyAPIKey;
  static const char* const kSpotifyAccountsKey;
  static const char* const kSpotifyOpenKey;
};

// `host` followed by `encodedPath` (already percent-encoded, beginning with "/") and the
// encoded query; an invalid URL when the host setting does not parse.
QUrl externalURL(const QUrl& host, const QByteArray& encodedPath, const QByteArray& encodedQuery = {});
// Name/value pairs as a query string, each name and value percent-encoded whole (so "&", "=",
// "+" and "#" stay inside their value).
QByteArray encodedQuery(const QList<QPair<QString, QString>>& items);

}  // namespace mivo
