/*
 * Works out what a save is called, where it came from, what kind it is and which picture and
 * symbol stand for it. The free functions normalise titles, parse links and extract note and video
 * ids, and the Bookmark methods combine them: displayTitle falls back to previewText and then to
 * sourceName, and thumbnailURL builds on isYouTube and youTubeVideoID. Several fields may hint at
 * different answers, so the order of the checks is part of the rules. Nothing is cached; each call
 * reads the fields again.
 */
#include "Bookmarks/BookmarkDisplayRules.hpp"

#include "Data/UserCharacters.hpp"

#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrlQuery>
#include <array>

#include "Bookmarks/Bookmark.hpp"

#include "Design/CategorySymbols.hpp"

namespace mivo {

namespace {

// Applies only to a title borrowed from the preview text; the save's own title is returned at full
// length.
constexpr qsizetype kDisplayTitleLength = 120;
constexpr qsizetype kVideoIDLength = 32;

// Entries must be in lower case with single spaces and no "-" or "_", because
// isGenericBookmarkTitle looks up text already brought into that form. An entry such as "ig_reel"
// would never match.
const QSet<QString>& placeholderTitles() {
  static const QSet<QString> titles{QStringLiteral("saved bookmark"),   QStringLiteral("saved post"),
                                    QStringLiteral("instagram reel"),   QStringLiteral("instagram post"),
                                    QStringLiteral("ig reel"),          QStringLiteral("saved from ig reel"),
                                    QStringLiteral("saved from share"), QStringLiteral("share"),
                                    QStringLiteral("shared item"),      QStringLiteral("image bookmark"),
                                    QStringLiteral("link bookmark"),    QStringLiteral("youtube bookmark"),
                                    QStringLiteral("unknown bookmark")};
  return titles;
}

QString lowered(const std::optional<QString>& text) { return text.value_or(QString()).toLower(); }

// Only the text is lowered, so part must be given in lower case. Absent text counts as empty and
// contains no such part.
bool contains(const std::optional<QString>& text, const char* part) {
  return lowered(text).contains(QLatin1String(part));
}

// Unlike contains, this is exact and case-sensitive: a platform "YouTube" passes contains with
// "youtube" but not equals.
bool equals(const std::optional<QString>& text, const char* value) {
  return text && *text == QLatin1String(value);
}

// The path split at "/", a leading "/" being the first component, empty pieces dropped.
QStringList pathComponents(const QUrl& url) {
  const QString path = url.path(QUrl::FullyDecoded);
  // "/shorts/abc" becomes "/", "shorts", "abc", so in an absolute path the first real segment is
  // at index 1.
  QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (path.startsWith(QLatin1Char('/'))) components.prepend(QStringLiteral("/"));
  return components;
}

// The first query item of that name, with its decoded value (empty when it has none).
std::optional<QString> queryValue(const QUrl& url, const QStringList& names) {
  const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  // The order in the URL decides, not the order of names: "noteId=2&id=1" gives 2 when both names
  // are accepted.
  for (const auto& [name, value] : items) {
    if (names.contains(name)) return value;
  }
  return std::nullopt;
}

std::optional<QString> cleanedVideoID(const QString& candidate) {
  // Cuts off parameters stuck to the id: "abc?t=5" and "abc&t=5" both give "abc". Empty pieces are
  // dropped, so a candidate of only "?" leaves an empty list and first() must not be reached.
  const QStringList beforeQuery = candidate.split(QLatin1Char('?'), Qt::SkipEmptyParts);
  if (beforeQuery.isEmpty()) return std::nullopt;
  const QString id = beforeQuery.first().section(QLatin1Char('&'), 0, 0).trimmed();
  if (id.isEmpty()) return std::nullopt;
  return firstUserCharacters(id, kVideoIDLength);
}

}  // namespace

QString trimmedText(const std::optional<QString>& text) { return text.value_or(QString()).trimmed(); }
std::optional<QUrl> parsedLink(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // Strict mode rejects malformed text instead of repairing it, and surrounding spaces are not
  // removed here, so callers trim where they want to tolerate them. A relative text such as "abc"
  // still parses; code that needs a host has to test for it.
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty()) return std::nullopt;
  return url;
}

// Blank and absent titles count as generic, which is what makes displayTitle look for a
// replacement.
bool isGenericBookmarkTitle(const std::optional<QString>& title) {
  QString text = trimmedText(title).toLower();
  text.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
  const QString normalised = text.simplified();
  if (normalised.isEmpty() || placeholderTitles().contains(normalised)) return true;
  // Spaces plus one is the number of words, as simplified() left single spaces. "My travel
  // bookmark" has three words and is generic; "My best travel bookmark" has four and is kept.
  return normalised.endsWith(QLatin1String(" bookmark")) && normalised.count(QLatin1Char(' ')) + 1 < 4;
}

std::optional<QString> noteIDFromDeepLink(const std::optional<QString>& link) {
  const auto url = parsedLink(trimmedText(link));
  if (!url || url->scheme().toLower() != QLatin1String("mivo") ||
      url->host().toLower() != QLatin1String("note"))
    return std::nullopt;
  // An id in the path wins over one in the query. Slashes are stripped at the ends only: "/a/b/"
  // gives "a/b", and "/" alone becomes empty and goes on to the query.
  QString path = url->path(QUrl::FullyDecoded);
  while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (!path.isEmpty()) return path;
  const auto value = queryValue(*url, {QStringLiteral("id"), QStringLiteral("noteId")});
  if (!value) return std::nullopt;
  QString id = value->trimmed();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

std::optional<QString> youTubeVideoIDFromURLString(const QString& link) {
  QString text = link.trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QString lower = text.toLower();
  // Without a scheme the host would be parsed as part of the path, so https is put in front. The
  // lowered copy serves this test only, since the case of a video id matters.
  if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
    text.prepend(QLatin1String("https://"));
  const auto url = parsedLink(text);
  if (!url || url->host().isEmpty()) return std::nullopt;
  const QString host = url->host().toLower().remove(QLatin1String("www."));
  const QStringList components = pathComponents(*url);
  if (host == QLatin1String(hosts::kYouTubeShortLink)) {
    // Component 0 is the leading "/", so the id of a short link is component 1.
    if (components.size() < 2) return std::nullopt;
    return cleanedVideoID(components.at(1));
  }
  const QString web = QString::fromLatin1(hosts::kYouTubeWeb);
  // Subdomains such as "m." are accepted. The added dot keeps out hosts that merely end in the
  // same letters.
  if (host != web && !host.endsWith(QLatin1Char('.') + web)) return std::nullopt;
  if (const auto v = queryValue(*url, {QStringLiteral("v")}); v && !v->isEmpty()) {
    if (auto id = cleanedVideoID(*v)) return id;
  }
  QStringList segments = components;
  segments.removeAll(QStringLiteral("/"));
  // The id is the segment after a marker: "embed/abc" gives "abc". A marker in last place has
  // nothing after it, so the next one is tried.
  for (const char* marker : {"shorts", "live", "embed", "v"}) {
    const qsizetype at = segments.indexOf(QLatin1String(marker));
    if (at < 0 || at + 1 >= segments.size()) continue;
    if (auto id = cleanedVideoID(segments.at(at + 1))) return id;
  }
  return std::nullopt;
}

bool isYouTubeThumbnailHost(const std::optional<QString>& host) {
  if (!host) return false;
  const QString h = host->toLower();
  const QString images = QString::fromLatin1(hosts::kYouTubeImageDomain);
  return h == QLatin1String("i.") + images ||
         h == QLatin1String("img.") + QLatin1String(hosts::kYouTubeWeb) ||
         h.endsWith(QLatin1Char('.') + images);
}

QUrl youTubeThumbnailURL(const QString& videoID) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QStringLiteral("img.") + QLatin1String(hosts::kYouTubeWeb));
  // Setting the path as a part of its own keeps a "?" in the id inside the path, where joining one
  // string would start a query.
  url.setPath(QStringLiteral("/vi/") + videoID + QStringLiteral("/hqdefault.jpg"));
  return url;
}

std::optional<QString> Bookmark::previewText() const {
  // Caption comes before summary and summary before note. A placeholder such as "Saved post" is
  // passed over, so a generic caption does not hide a useful summary.
  for (const std::optional<QString>& candidate :
       {caption.optional(), summary.optional(), userNote().optional()}) {
    if (!candidate) continue;
    QString text = candidate->trimmed();
    if (!text.isEmpty() && !isGenericBookmarkTitle(text)) return text;
  }
  return std::nullopt;
}

QString Bookmark::displayTitle() const {
  QString trimmed = trimmedText(title);
  if (!isGenericBookmarkTitle(trimmed)) return trimmed;
  if (const auto preview = previewText()) return firstUserCharacters(*preview, kDisplayTitleLength);
  return QStringLiteral("Saved from ") + sourceName();
}

// The platform and link tests come before the file kinds, so an image saved from Instagram is
// named "Instagram" and not "Image". A Reddit save that links to a YouTube video stays "Reddit".
QString Bookmark::sourceName() const {
  if (contains(platform, "reddit") || contains(originalUrl, hosts::kRedditWeb))
    return QStringLiteral("Reddit");
  if (contains(platform, "youtube") || isYouTube()) return QStringLiteral("YouTube");
  if (contains(platform, "instagram") || type.value_or(QString()).startsWith(QLatin1String("ig_")) ||
      contains(originalUrl, hosts::kInstagramWeb))
    return QStringLiteral("Instagram");
  if (contains(platform, "spotify") || contains(originalUrl, hosts::kSpotifyWeb))
    return QStringLiteral("Spotify");
  if (contains(platform, "soundcloud") || contains(originalUrl, hosts::kSoundCloudWeb))
    return QStringLiteral("SoundCloud");
  if (isNote()) return QStringLiteral("Note");
  // A saved file is named by what it is, not as a link.
  const QString kind = lowered(type);
  if (kind == QLatin1String("voice_note")) return QStringLiteral("Voice Memo");
  if (kind == QLatin1String("image")) return QStringLiteral("Image");
  if (kind == QLatin1String("pdf") || kind == QLatin1String("file")) return QStringLiteral("File");
  return QStringLiteral("Link");
}

bool Bookmark::isProcessing() const { return equals(status, "pending") || equals(status, "processing"); }

bool Bookmark::isYouTube() const {
  return type == QLatin1String("youtube") || type == QLatin1String("youtube_image") ||
         equals(platform, "youtube") || contains(originalUrl, hosts::kYouTubeWeb) ||
         contains(originalUrl, hosts::kYouTubeShortLink);
}

// Wider than isReel: the type "share", the Instagram platform or an Instagram link is enough. The
// type "tiktok" does not count by itself.
bool Bookmark::isInstagramReel() const {
  return type == QLatin1String("ig_reel") || type == QLatin1String("share") ||
         equals(platform, "instagram") || contains(originalUrl, hosts::kInstagramWeb);
}

// Recipe content decides first. The category must be exactly "Recipe", while a tag matches in any
// case, so "RECIPE" works as a tag only.
bool Bookmark::isRecipe() const {
  if (recipe() && recipe()->hasContent()) return true;
  if (equals(category, "Recipe")) return true;
  if (!tags) return false;
  return std::any_of(tags->begin(), tags->end(), [](const QString& tag) {
    return tag.compare(QLatin1String("recipe"), Qt::CaseInsensitive) == 0;
  });
}

bool Bookmark::isNote() const {
  return lowered(type) == QLatin1String("note") || noteIDFromDeepLink(originalUrl) ||
         noteIDFromDeepLink(permalinkUrl);
}

std::optional<QString> Bookmark::youTubeVideoID() const {
  if (originalUrl) {
    // The permalink is tried only if the original link is absent or yields no id.
    if (auto id = youTubeVideoIDFromURLString(*originalUrl)) return id;
  }
  if (permalinkUrl) return youTubeVideoIDFromURLString(*permalinkUrl);
  return std::nullopt;
}

// Tries the stored thumbnail, then a picture built from the video id, then an image's own link.
// The order matters because a stored thumbnail can be unusable or just repeat the page link.
std::optional<QUrl> Bookmark::thumbnailURL() const {
  const bool youTube = isYouTube();
  const QString thumbnail = trimmedText(thumbnailUrl);
  if (auto link = parsedLink(thumbnail)) {
    // A stored picture on a YouTube host is replaced by the address built from the video id;
    // without an id the stored link goes on to the next test.
    const auto videoID = youTube && isYouTubeThumbnailHost(link->host()) ? youTubeVideoID() : std::nullopt;
    if (videoID) return youTubeThumbnailURL(*videoID);
    // A thumbnail equal to the original link points at the page and not at a picture, so it is
    // dropped. For an image the link is the picture, hence the exception.
    const bool repeatsPage =
        originalUrl && originalUrl->trimmed() == thumbnail && type != QLatin1String("image");
    if (!repeatsPage) return link;
  }
  if (youTube) {
    if (const auto videoID = youTubeVideoID()) return youTubeThumbnailURL(*videoID);
  }
  if (type == QLatin1String("image")) return parsedLink(trimmedText(originalUrl));
  return std::nullopt;
}

QString Bookmark::typeIconName() const {
  // The platform goes before the type, so an image saved from Reddit gets the bubble symbol and
  // not "photo.fill".
  if (equals(platform, "reddit")) return QStringLiteral("bubble.left.and.text.bubble.right.fill");
  // Types are matched exactly and in full; one without an entry, or an absent type, ends at
  // "link". The array's size has to grow with each new pair.
  static const std::array<std::pair<const char*, const char*>, 9> byType{{
      {"youtube", "play.rectangle.fill"},
      {"youtube_image", "play.rectangle.fill"},
      {"ig_reel", "film.fill"},
      {"image", "photo.fill"},
      {"video", "video.fill"},
      {"voice_note", "waveform"},
      {"note", "note.text"},
      {"quote", "quote.bubble.fill"},
      {"idea", "lightbulb.fill"},
  }};
  for (const auto& [kind, icon] : byType) {
    if (type == QLatin1String(kind)) return QString::fromLatin1(icon);
  }
  return QStringLiteral("link");
}

QString Bookmark::categoryIconName() const {
  // An absent category is looked up as an empty name, so the symbol for that case is chosen by
  // categoryCardSymbolName and not here.
  return category ? categoryCardSymbolName(*category) : categoryCardSymbolName({});
}

}  // namespace mivo
