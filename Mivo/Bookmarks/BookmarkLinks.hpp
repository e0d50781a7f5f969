// Links the bookmark views build or open: web links taken from saved data (only http and
// https), query values percent-encoded as values, the web searches of mentioned resources, the
// maps links of a place, and the video-file test of a link. Pure functions; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "Bookmarks/BookmarkParts.hpp"

namespace mivo {

// The hosts of the outside services the detail page links to.
namespace linkHosts {
inline constexpr auto kYouTube = "www.youtube.com";
inline constexpr auto kMovieDatabase = "www.themoviedb.org";
inline constexpr auto kGoogle = "www.google.com";
inline constexpr auto kSpotify = "open.spotify.com";
inline constexpr auto kAppleMaps = "maps.apple.com";
inline constexpr auto kGoogleMaps = "maps.google.com";
}  // namespace linkHosts

// An absolute http or https URL with a host.
bool isWebURL(const QUrl& url);
// The text (trimmed) as a URL when it parses and its scheme is http or https; none otherwise.
std::optional<QUrl> webURL(const QString& text);
inline std::optional<QUrl> webURL(const std::optional<QString>& text) {
  return text ? webURL(*text) : std::nullopt;
}

// The text percent-encoded as one query value or path segment: only ASCII letters, digits and
// - . _ ~ stay; every other byte of its UTF-8 form becomes %XX (upper-case hex).
QString percentEncodedValue(const QString& text);

// True when the link's path ends in a video file extension (.mp4, .mov, .m4v), any case.
bool looksLikeVideoFile(const QString& link);

// The web search that suits a mentioned resource's kind; none without a name.
std::optional<QUrl> mentionSearchURL(const Resource& resource);

// A coordinate as the shortest decimal text that reads back to the same double, with at least
// one digit after the point; exponent form below 0.0001 in magnitude ("1e-05").
QString coordinateText(double value);

// The maps page of a place: its coordinates when it has usable ones, else a search for its name
// or address. Always a link for a given place.
std::optional<QUrl> mapsURL(const GenericLocation& location, bool useGoogleMaps);

}  // namespace mivo
