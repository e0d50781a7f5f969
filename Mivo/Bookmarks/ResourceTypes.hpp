// Resource types and artwork hosts: folds free-form type texts into the canonical types
// ("Movie", "TV Show", "Documentary", "Book", "Song", "Location", "Product",
// "YouTube Channel", "Website", "App", "Course", "Recipe"), lists the backend values that
// stand for one type, and decides which artwork addresses are trusted for films, series,
// books and music. Pure functions; any thread.
#pragma once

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

// The canonical type, or the input unchanged.
QString normalizedResourceType(const QString& type);
// The backend type values that stand for the type; never empty.
QStringList resourceTypeAliases(const QString& type);
// The address when it points at TMDB, Spotify or Google Books; none otherwise.
std::optional<QString> mediaArtworkURLString(const std::optional<QString>& address);
bool isMusicArtworkHost(const std::optional<QUrl>& url);
// The artwork to show for an item of that type, upgraded where the service allows it.
std::optional<QUrl> upgradedResourceImageURL(const QString& type, const std::optional<QUrl>& imageUrl);
// True for a film, series, book or music item without trusted artwork.
bool resourceNeedsArtworkLookup(const QString& type, const std::optional<QUrl>& imageUrl);

}  // namespace mivo
