/*
 * Builds and checks the links of the bookmark views. Links made here are assembled as text from a
 * fixed host, a path and percent-encoded values, then parsed strictly, so a malformed result comes
 * back as none. Links from saved data go through webURL, which lets through http and https with a
 * host.
 */
#include "Bookmarks/BookmarkLinks.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Data/TextChecks.hpp"

namespace mivo {

namespace {

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

QString linkText(const char* host, const QString& pathAndQuery) {
  return QStringLiteral("https://") + QLatin1String(host) + pathAndQuery;
}

std::optional<QUrl> parsedBuiltLink(const QString& text) {
  // Strict mode rejects malformed text where QUrl's default mode would try to repair it, so values
  // must be encoded before they get here.
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

}  // namespace

bool isWebURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

std::optional<QUrl> webURL(const QString& text) {
  auto url = parsedLink(text.trimmed());
  if (!url || !isWebURL(*url)) return std::nullopt;
  return url;
}

QString percentEncodedValue(const QString& text) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  const QByteArray bytes = text.toUtf8();
  QString out;
  // Room for the worst case, where each byte becomes three characters.
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    if (isUnreserved(c)) {
      out += QLatin1Char(c);
      continue;
    }
    // char may be signed: without the cast a byte from 0x80 up could give a negative index into
    // kHex. With it, "é" (bytes C3 A9) becomes %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    out += QLatin1Char('%');
    out += QLatin1Char(kHex[byte >> 4]);
    out += QLatin1Char(kHex[byte & 0xF]);
  }
  return out;
}

bool looksLikeVideoFile(const QString& link) {
  const QUrl url(link.trimmed());
  // Testing the path alone keeps a query from hiding the extension: /clip.MP4?t=5 still counts as
  // a video.
  const QString path = (url.isValid() ? url.path() : link).toLower();
  return path.endsWith(QLatin1String(".mp4")) || path.endsWith(QLatin1String(".mov")) ||
         path.endsWith(QLatin1String(".m4v"));
}

std::optional<QUrl> mentionSearchURL(const Resource& resource) {
  if (!resource.name || resource.name->isEmpty()) return std::nullopt;
  const QString kind = resource.type.value_or(QString()).toLower();
  // The search query wins over the name, yet a resource without a name has already returned none.
  const QString query =
      resource.search_query && !resource.search_query->isEmpty() ? *resource.search_query : *resource.name;
  const QString encoded = percentEncodedValue(query);
  QString link;
  if (isOneOf(kind, {"video", "youtube video", "youtube", "youtube channel", "channel", "podcast"})) {
    link = linkText(linkHosts::kYouTube, QStringLiteral("/results?search_query=") + encoded);
  } else if (isOneOf(kind, {"movie", "tv show", "tv", "film", "documentary"})) {
    link = linkText(linkHosts::kMovieDatabase, QStringLiteral("/search?query=") + encoded);
  } else if (kind == QLatin1String("book")) {
    link = linkText(linkHosts::kGoogle, QStringLiteral("/books?q=") + encoded);
  } else if (isOneOf(kind, {"song", "music", "album"})) {
    // Here the text is a path segment, so its slashes must be encoded: "AC/DC" becomes AC%2FDC.
    link = linkText(linkHosts::kSpotify, QStringLiteral("/search/") + encoded);
  } else {
    link = linkText(linkHosts::kGoogle, QStringLiteral("/search?q=") + encoded);
  }
  return parsedBuiltLink(link);
}

QString coordinateText(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  std::array<char, 64> buffer{};
  const double magnitude = std::fabs(value);
  // Zero is kept out of the small range so that it reads "0.0" and not in exponent form; 0.00001
  // does take that form, as "1e-05".
  const bool exponent = (magnitude != 0 && magnitude < 1e-4) || magnitude >= 9007199254740992.0;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
  // Fixed form writes whole numbers without a point, so 48 becomes "48.0".
  if (!exponent && !text.contains(QLatin1Char('.'))) text += QLatin1String(".0");
  return text;
}

std::optional<QUrl> mapsURL(const GenericLocation& location, bool useGoogleMaps) {
  const char* host = useGoogleMaps ? linkHosts::kGoogleMaps : linkHosts::kAppleMaps;
  if (const LocationData* place = location.asStructured()) {
    // Exactly 0,0 is treated as no coordinates; a single zero is fine, so 0 and 10 give
    // "0.0,10.0".
    if (place->latitude && place->longitude && !(*place->latitude == 0 && *place->longitude == 0)) {
      const QString coordinates =
          coordinateText(*place->latitude) + QLatin1Char(',') + coordinateText(*place->longitude);
      return parsedBuiltLink(
          linkText(host, (useGoogleMaps ? QStringLiteral("/?q=") : QStringLiteral("/?ll=")) + coordinates));
    }
  }
  QString search;
  if (const QString* text = location.asText()) {
    search = *text;
  } else if (const LocationData* place = location.asStructured()) {
    // The address is used when the place has no name set; with neither, the search text is empty.
    search = place->name ? *place->name : place->address.value_or(QString());
  }
  return parsedBuiltLink(linkText(host, QStringLiteral("/?q=") + percentEncodedValue(search)));
}

}  // namespace mivo
