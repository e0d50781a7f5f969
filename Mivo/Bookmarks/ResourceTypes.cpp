/*
 * Two linear-scan tables drive the type functions: both fold the input with typeKey and take the
 * first row holding that key, so a spelling counts only if its folded form is listed. The artwork
 * functions sort a host into a service class through inClass, then apply a rule per kind of item.
 * upgradedResourceImageURL combines the built-in classes with the configured hosts, and
 * resourceNeedsArtworkLookup is defined by its empty result. Nothing is kept between calls except
 * the constant tables.
 */
#include "Bookmarks/ResourceTypes.hpp"

#include <QHostAddress>
#include <array>
#include <initializer_list>

#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Data/TextChecks.hpp"

namespace mivo {

namespace {

// One canonical name with its spellings. The keys are compared with the output of typeKey, so they
// must be lower case with underscores; a key written with a capital, a hyphen or a space would
// never match.
struct TypeRow {
  std::initializer_list<const char*> keys;
  const char* canonical;
};

const std::array<TypeRow, 12>& normalisationTable() {
  static const std::array<TypeRow, 12> table{{
      {{"movie", "movies", "film"}, "Movie"},
      {{"tv", "tv_show", "tv_shows", "show", "shows", "series"}, "TV Show"},
      {{"documentary", "doc"}, "Documentary"},
      {{"book", "books"}, "Book"},
      {{"song", "songs", "music", "audio", "spotify", "track"}, "Song"},
      {{"location", "locations", "place", "places"}, "Location"},
      {{"product", "products", "shopping"}, "Product"},
      {{"youtube", "youtube_channel", "youtube_channels", "channel", "channels"}, "YouTube Channel"},
      {{"website", "websites", "web", "link", "links"}, "Website"},
      {{"app", "apps", "application", "tool", "tools"}, "App"},
      {{"course", "courses", "education", "learning"}, "Course"},
      {{"recipe", "recipes", "food", "cooking"}, "Recipe"},
  }};
  return table;
}

// Keys select the row; aliases are the answer, in the order written. The two lists may differ:
// "learning" selects the course row but is not among its aliases, while "tutorial" is an alias
// only.
struct AliasRow {
  std::initializer_list<const char*> keys;
  std::initializer_list<const char*> aliases;
};

// Each canonical name of normalisationTable folds to a key here ("TV Show" becomes "tv_show"), so
// a normalised type finds its row. Keep that true when adding a canonical type, or its lookup
// yields just the name itself.
const std::array<AliasRow, 12>& aliasTable() {
  static const std::array<AliasRow, 12> table{{
      {{"movie", "movies"}, {"movie", "movies", "film"}},
      {{"tv", "tv_show", "tv_shows"}, {"tv_show", "tv_shows", "tv", "show", "shows", "series"}},
      {{"documentary", "doc"}, {"documentary", "doc"}},
      {{"book", "books"}, {"book", "books"}},
      {{"song", "songs", "music", "audio", "spotify", "track"},
       {"song", "songs", "music", "audio", "spotify", "track"}},
      {{"location", "locations", "place", "places"}, {"location", "locations", "place", "places"}},
      {{"product", "products"}, {"product", "products", "shopping"}},
      {{"youtube", "youtube_channel", "youtube_channels", "channel", "channels"},
       {"youtube_channel", "youtube_channels", "channel", "channels", "youtube"}},
      {{"website", "websites", "web", "link", "links"}, {"website", "websites", "web", "link", "links"}},
      {{"app", "apps", "application", "tool", "tools"}, {"app", "apps", "application", "tool", "tools"}},
      {{"course", "courses", "education", "learning"},
       {"course", "courses", "tutorial", "tutorials", "education"}},
      {{"recipe", "recipes", "food", "cooking"}, {"recipe", "recipes", "food"}},
  }};
  return table;
}

// Folds spelling variants together: " TV-Show " and "tv show" both become "tv_show". Runs are not
// collapsed, so two inner spaces give two underscores.
QString typeKey(const QString& type) {
  QString key = type.trimmed();
  key.replace(QLatin1Char('-'), QLatin1Char('_'));
  for (QChar& c : key) {
    // Covers the Unicode space separators, such as the no-break space, but not an inner tab, which
    // is a control character.
    if (c.category() == QChar::Separator_Space) c = QLatin1Char('_');
  }
  return key.toLower();
}

bool holds(std::initializer_list<const char*> keys, const QString& key) {
  for (const char* candidate : keys) {
    if (key == QLatin1String(candidate)) return true;
  }
  return false;
}

// With dotted set, the host needs something before the domain, so the bare domain fails; without
// it the bare domain matches as well. The comparison is case-sensitive and relies on inClass
// having lower-cased the host.
bool endsWithDomain(const QString& host, const char* domain, bool dotted) {
  const QString suffix = (dotted ? QStringLiteral(".") : QString()) + QLatin1String(domain);
  return host.endsWith(suffix);
}

enum class HostClass { tmdb, spotify, apple, soundCloud, googleBooks };

bool inClass(const QString& rawHost, HostClass hostClass) {
  const QString host = rawHost.toLower();
  switch (hostClass) {
    case HostClass::tmdb:
      return host == QLatin1String(artwork::kTMDBImageHost);
    case HostClass::spotify:
      return endsWithDomain(host, artwork::kSpotifyImageDomain, true) ||
             host == QLatin1String(artwork::kSpotifyImageHost) ||
             host == QLatin1String(artwork::kSpotifyMosaicHost) ||
             endsWithDomain(host, artwork::kSpotifySecondCDN, false);
    case HostClass::apple:
      return endsWithDomain(host, artwork::kAppleArtworkDomain, false);
    case HostClass::soundCloud:
      return endsWithDomain(host, artwork::kSoundCloudArtworkDomain, false);
    case HostClass::googleBooks:
      return endsWithDomain(host, artwork::kGoogleBooksHost, false) ||
             endsWithDomain(host, artwork::kGoogleUserContent, false);
  }
  return false;
}

// An absent address or one without a host belongs to no class.
bool hasHostIn(const std::optional<QUrl>& url, HostClass hostClass) {
  return url && !url->host().isEmpty() && inClass(url->host(), hostClass);
}

}  // namespace

QString normalizedResourceType(const QString& type) {
  const QString key = typeKey(type);
  for (const TypeRow& row : normalisationTable()) {
    if (holds(row.keys, key)) return QString::fromLatin1(row.canonical);
  }
  // An unknown type comes back exactly as given, neither trimmed nor folded.
  return type;
}

QStringList resourceTypeAliases(const QString& type) {
  const QString key = typeKey(type);
  for (const AliasRow& row : aliasTable()) {
    if (!holds(row.keys, key)) continue;
    QStringList aliases;
    for (const char* alias : row.aliases) aliases.push_back(QString::fromLatin1(alias));
    return aliases;
  }
  return {type};
}

std::optional<QString> mediaArtworkURLString(const std::optional<QString>& address) {
  if (!address) return std::nullopt;
  const auto url = parsedLink(*address);
  if (!url || url->host().isEmpty()) return std::nullopt;
  if (inClass(url->host(), HostClass::tmdb) || inClass(url->host(), HostClass::spotify) ||
      inClass(url->host(), HostClass::googleBooks))
    return address;
  // Apple and SoundCloud hosts end here too, although isMusicArtworkHost accepts them. On success
  // the caller's own text is returned, not a re-serialised address.
  return std::nullopt;
}

bool isMusicArtworkHost(const std::optional<QUrl>& url) {
  return hasHostIn(url, HostClass::spotify) || hasHostIn(url, HostClass::apple) ||
         hasHostIn(url, HostClass::soundCloud);
}

bool isOnConfiguredArtworkHost(const QUrl& url, const QList<QUrl>& hosts) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  // The name needs its own test because QHostAddress parses only numeric addresses; any other name
  // gives a null address, which is not loopback.
  const bool loopback = url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                        QHostAddress(url.host()).isLoopback();
  if (scheme == QLatin1String("http") && !loopback) return false;
  // Lets an omitted port equal the explicit default: an https entry without a port matches an
  // image on port 443, but not one on 8443. Paths are not compared.
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  for (const QUrl& host : hosts) {
    if (!host.isValid() || host.host().isEmpty()) continue;
    if (host.scheme().toLower() == scheme && host.host().toLower() == url.host().toLower() &&
        host.port(defaultPort) == url.port(defaultPort))
      return true;
  }
  return false;
}

std::optional<QUrl> upgradedResourceImageURL(const QString& type, const std::optional<QUrl>& imageUrl,
                                             const ConfiguredArtworkHosts& configured) {
  if (!imageUrl) return std::nullopt;
  // Lower-cased only, not folded by typeKey, so the canonical "TV Show" matches "tv show" below
  // while "tv_show" is not a listed kind.
  const QString kind = type.toLower();
  const auto configuredFor = [&imageUrl](const QList<QUrl>& hosts) {
    return imageUrl && isOnConfiguredArtworkHost(*imageUrl, hosts);
  };
  if (isOneOf(kind, {"movie", "documentary", "tv show", "tv", "series"})) {
    return hasHostIn(imageUrl, HostClass::tmdb) || configuredFor(configured.films) ? imageUrl : std::nullopt;
  }
  if (isOneOf(kind, {"book", "books"})) {
    // Tested before the Google hosts, because this branch leaves the scheme alone: a loopback stub
    // reached over plain http would stop answering if its images were moved to https.
    if (configuredFor(configured.books)) {
      QString address = imageUrl->toString(QUrl::FullyEncoded);
      address.replace(QLatin1String("zoom=1"), QLatin1String("zoom=2"));
      return parsedLink(address);
    }
    if (!hasHostIn(imageUrl, HostClass::googleBooks)) return std::nullopt;
    QString address = imageUrl->toString(QUrl::FullyEncoded);
    address.replace(QLatin1String("http://"), QLatin1String("https://"));
    // Asks for the larger cover; an address without this parameter passes through unchanged.
    address.replace(QLatin1String("zoom=1"), QLatin1String("zoom=2"));
    return parsedLink(address);
  }
  if (isOneOf(kind, {"song", "songs", "music", "album", "albums"})) {
    return isMusicArtworkHost(imageUrl) || configuredFor(configured.music) ? imageUrl : std::nullopt;
  }
  // Other kinds have no host rule, so their image is returned as it is.
  return imageUrl;
}

bool resourceNeedsArtworkLookup(const QString& type, const std::optional<QUrl>& imageUrl,
                                const ConfiguredArtworkHosts& configured) {
  // The kinds listed are the ones upgradedResourceImageURL filters by host; change both together.
  // A recipe without an image therefore gives false, while a book whose image is on an unlisted
  // host gives true.
  return !upgradedResourceImageURL(type, imageUrl, configured) &&
         isOneOf(type.toLower(), {"movie", "documentary", "tv show", "tv", "series", "book", "books", "song",
                                  "songs", "music", "album", "albums"});
}

}  // namespace mivo
