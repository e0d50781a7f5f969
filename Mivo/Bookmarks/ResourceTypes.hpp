// Resource types and artwork hosts: folds free-form type texts into the canonical types
// ("Movie", "TV Show", "Documentary", "Book", "Song", "Location", "Product",
// "YouTube Channel", "Website", "App", "Course", "Recipe"), lists the backend values that
// stand for one type, and decides which artwork addresses are trusted for films, series,
// books and music. Pure functions; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace mivo {

// The artwork services' hosts (compared lower-cased).
namespace artwork {
inline constexpr auto kTMDBImageHost = "image.tmdb.org";
inline constexpr auto kSpotifyImageDomain = "scdn.co";
inline constexpr auto kSpotifyImageHost = "i.scdn.co";
inline constexpr auto kSpotifyMosaicHost = "mosaic.scdn.co";
inline constexpr auto kSpotifySecondCDN = "spotifycdn.com";
inline constexpr auto kAppleArtworkDomain = "mzstatic.com";
inline constexpr auto kSoundCloudArtworkDomain = "sndcdn.com";
inline constexpr auto kGoogleBooksHost = "books.google.com";
inline constexpr auto kGoogleUserContent = "googleusercontent.com";
}  // namespace artwork

// Hosts the user's settings put in place of the public lookup services (a mirror, or a stub on
// this machine), whose images are trusted for their kind beside the built-in hosts. An image
// matches one by scheme, host and port; a plain-http one is trusted only on a loopback host.
struct ConfiguredArtworkHosts {
  QList<QUrl> films;  // films, series and documentaries
  QList<QUrl> books;
  QList<QUrl> music;
};
// True when `url` lies on one of `hosts` as described above.
bool isOnConfiguredArtworkHost(const QUrl& url, const QList<QUrl>& hosts);

// The canonical type, or the input unchanged.
QString normalizedResourceType(const QString& type);
// The backend type values that stand for the type; never empty.
QStringList resourceTypeAliases(const QString& type);
// The address when it points at TMDB, Spotify or Google Books; none otherwise.
std::optional<QString> mediaArtworkURLString(const std::optional<QString>& address);
bool isMusicArtworkHost(const std::optional<QUrl>& url);
// The artwork to show for an item of that type, upgraded where the service allows it (Google
// Books covers on the built-in hosts move to https; an image on a configured host keeps its scheme).
std::optional<QUrl> upgradedResourceImageURL(const QString& type, const std::optional<QUrl>& imageUrl,
                                             const ConfiguredArtworkHosts& configured = {});
// True for a film, series, book or music item without trusted artwork.
bool resourceNeedsArtworkLookup(const QString& type, const std::optional<QUrl>& imageUrl,
                                const ConfiguredArtworkHosts& configured = {});

}  // namespace mivo
