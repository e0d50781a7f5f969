/*
 * Turns settings into service addresses and joins them with paths and queries into request URLs. A
 * bad host setting is not reported where it is read: it travels on as an unusable QUrl until
 * externalURL answers with an empty one, which callers test with isValid().
 */
#include "External/ExternalHosts.hpp"

#include <QList>
#include <QPair>

#include "Platform/UserDefaults.hpp"

namespace mivo {

const char* const ExternalHosts::kCloudKey = "external.cloudBaseURL";
const char* const ExternalHosts::kTMDBAPIKey = "external.tmdbAPIHost";
const char* const ExternalHosts::kTMDBImagesKey = "external.tmdbImageHost";
const char* const ExternalHosts::kGoogleBooksKey = "external.googleBooksHost";
const char* const ExternalHosts::kSpotifyAPIKey = "external.spotifyAPIHost";
const char* const ExternalHosts::kSpotifyAccountsKey = "external.spotifyAccountsHost";
const char* const ExternalHosts::kSpotifyOpenKey = "external.spotifyOpenHost";

ExternalHosts ExternalHosts::defaults() {
  // The values are matched to the fields by position, so this list has to keep the declaration
  // order of the struct.
  return ExternalHosts{
      QUrl(QStringLiteral("https://api.mivo.app")),    QUrl(QStringLiteral("https://api.themoviedb.org")),
      QUrl(QStringLiteral("https://image.tmdb.org")),  QUrl(QStringLiteral("https://www.googleapis.com")),
      QUrl(QStringLiteral("https://api.spotify.com")), QUrl(QStringLiteral("https://accounts.spotify.com")),
      QUrl(QStringLiteral("https://open.spotify.com"))};
}

ExternalHosts ExternalHosts::fromSettings(const UserDefaults& settings) {
  ExternalHosts hosts = defaults();
  const auto read = [&settings](const char* key, QUrl& into) {
    const auto value = settings.string(QString::fromLatin1(key));
    // Blank text counts as unset and keeps the default. Text that does not parse still replaces
    // the default with an invalid URL, so the lookup fails visibly and does not quietly go to the
    // public service.
    if (value && !value->trimmed().isEmpty()) into = QUrl(value->trimmed(), QUrl::StrictMode);
  };
  read(kCloudKey, hosts.cloud);
  read(kTMDBAPIKey, hosts.tmdbAPI);
  read(kTMDBImagesKey, hosts.tmdbImages);
  read(kGoogleBooksKey, hosts.googleBooks);
  read(kSpotifyAPIKey, hosts.spotifyAPI);
  read(kSpotifyAccountsKey, hosts.spotifyAccounts);
  read(kSpotifyOpenKey, hosts.spotifyOpen);
  return hosts;
}

ConfiguredArtworkHosts ExternalHosts::configuredArtwork(const UserDefaults& settings) {
  ConfiguredArtworkHosts hosts;
  const auto read = [&settings](const char* key, QList<QUrl>& into) {
    const auto value = settings.string(QString::fromLatin1(key));
    if (!value || value->trimmed().isEmpty()) return;
    const QUrl url(value->trimmed(), QUrl::StrictMode);
    // Unlike fromSettings, an unusable value is dropped here. "localhost:8080" parses with
    // "localhost" as its scheme and no host, so it adds nothing.
    if (url.isValid() && !url.host().isEmpty()) into.append(url);
  };
  read(kTMDBImagesKey, hosts.films);
  read(kGoogleBooksKey, hosts.books);
  read(kSpotifyAPIKey, hosts.music);
  return hosts;
}

QUrl externalURL(const QUrl& host, const QByteArray& encodedPath, const QByteArray& encodedQuery) {
  if (!host.isValid() || host.isRelative() || host.host().isEmpty()) return {};
  // Trailing slashes are cut because the path brings its own: a host setting ending in "/mirror/"
  // joined with "/v2/x" gives "/mirror/v2/x". Joining encoded bytes leaves the escapes already in
  // the path untouched.
  QByteArray text = host.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
  while (text.endsWith('/')) text.chop(1);
  text += encodedPath;
  if (!encodedQuery.isEmpty()) text += '?' + encodedQuery;
  QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
  return url.isValid() ? url : QUrl();
}

QByteArray encodedQuery(const QList<QPair<QString, QString>>& items) {
  QByteArray out;
  for (const auto& [name, value] : items) {
    if (!out.isEmpty()) out += '&';
    // The pair "q" and "a&b=c" becomes "q=a%26b%3Dc". An empty list gives an empty result, for
    // which externalURL adds no "?".
    out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return out;
}

}  // namespace mivo
