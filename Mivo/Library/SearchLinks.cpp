/*
 * Builds search links by appending percent-encoded text to a fixed prefix and parsing the result
 * strictly, and picks the link for a resource's source. A source is used if it passes the http and
 * https check; otherwise the web search takes its place.
 */
#include "Library/SearchLinks.hpp"

namespace mivo {

namespace {

// Everything but the unreserved set (letters, digits, "-", ".", "_", "~") is encoded.
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Strict parsing makes a malformed link invalid instead of repairing it, so the validity checks
// below can reject it.
QUrl strictURL(const QString& text) { return QUrl(text, QUrl::StrictMode); }

}  // namespace

const std::vector<MusicService>& allMusicServices() {
  static const std::vector<MusicService> all{MusicService::appleMusic, MusicService::youtubeMusic,
                                             MusicService::spotify};
  return all;
}

QString musicServiceLabel(MusicService service) {
  switch (service) {
    case MusicService::appleMusic:
      return QStringLiteral("Open in Apple Music");
    case MusicService::youtubeMusic:
      return QStringLiteral("Open in YouTube Music");
    case MusicService::spotify:
      return QStringLiteral("Open in Spotify");
  }
  // Reached only by a value outside the enum.
  return {};
}

QString musicServiceSymbol(MusicService service) {
  switch (service) {
    case MusicService::appleMusic:
      return QStringLiteral("music.note");
    case MusicService::youtubeMusic:
      return QStringLiteral("play.rectangle.fill");
    case MusicService::spotify:
      return QStringLiteral("waveform");
  }
  return {};
}

bool musicServiceAvailable(MusicService service) { return service != MusicService::appleMusic; }

// A searchQuery that is present but empty is still used; the name steps in only when there is
// none.
QString resourceSearchText(const ResourceItem& item) { return item.searchQuery.value_or(item.name); }

// "Tom & Jerry" becomes "Tom%20%26%20Jerry", so the "&" cannot start a second query parameter. A
// link is built for Apple Music too, though its "music" scheme does not pass isOpenableWebURL.
std::optional<QUrl> musicSearchURL(const ResourceItem& item, MusicService service) {
  const QString text = encoded(resourceSearchText(item));
  QUrl url;
  switch (service) {
    case MusicService::appleMusic:
      url = strictURL(QStringLiteral("music://music.apple.com/search?term=") + text);
      break;
    case MusicService::youtubeMusic:
      url = strictURL(QStringLiteral("https://music.youtube.com/search?q=") + text);
      break;
    // Here the text is a path segment, not a query value: "AC/DC" must arrive as "AC%2FDC" to stay
    // one segment.
    case MusicService::spotify:
      url = strictURL(QStringLiteral("https://open.spotify.com/search/") + text);
      break;
  }
  // Also covers a service that no case handles, since url is then still empty and so invalid.
  if (!url.isValid()) return std::nullopt;
  return url;
}

QUrl webSearchURL(const QString& text) {
  return strictURL(QStringLiteral("https://www.google.com/search?q=") + encoded(text));
}

// A missing, malformed or non-web source, such as an ftp link, leads to the search, so the caller
// gets a link either way.
QUrl resourceSourceURL(const ResourceItem& item) {
  if (item.sourceUrl) {
    const QUrl source = strictURL(*item.sourceUrl);
    if (isOpenableWebURL(source)) return source;
  }
  return webSearchURL(item);
}

bool isOpenableWebURL(const QUrl& url) {
  // The host test refuses links that parse but name no server, such as "http:" followed by a path
  // alone.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https";
}

}  // namespace mivo
