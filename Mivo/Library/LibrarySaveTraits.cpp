/*
 * Derives what is shown of a save from its type, platform, links and texts, using nothing but the
 * arguments. The title falls back from the stored title to a preview text and then to the source
 * name, which in turn relies on the note and YouTube tests. Web links and ages are worked out on
 * their own.
 */
#include "Library/LibrarySaveTraits.hpp"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <cmath>

namespace mivo::library {
namespace {

QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

bool isPlaceholderTitle(const QString& trimmedTitle) {
  static const QStringList kPlaceholders{QStringLiteral("saved post"), QStringLiteral("my_bookmark"),
                                         QStringLiteral("untitled"), QStringLiteral("bookmark")};
  return trimmedTitle.isEmpty() || kPlaceholders.contains(trimmedTitle.toLower());
}

// Counts user-perceived characters rather than UTF-16 units, so the cut never splits a surrogate
// pair or a letter from its combining accent.
QString firstGraphemes(const QString& text, qsizetype count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype taken = 0;
  while (taken < count && finder.toNextBoundary() != -1) ++taken;
  // Fewer boundaries than `count` means the text ran out first and is returned whole.
  return taken < count ? text : text.left(finder.position());
}

bool isNoteLink(const std::optional<QString>& link) {
  return link && link->trimmed().startsWith(QLatin1String("mivo://note"), Qt::CaseInsensitive);
}

// The link is lowercased but `fragment` is not, so fragments must be passed in lower case. A save
// without an original link never matches.
bool linkContains(const Bookmark& save, QLatin1StringView fragment) {
  return save.originalUrl && save.originalUrl->toLower().contains(fragment);
}

}  // namespace

QString displayTitle(const Bookmark& save) {
  const QString title = trimmed(save.title);
  if (!isPlaceholderTitle(title)) return title;
  // The first preview that is not blank after trimming wins, so the order of this list is the
  // order of preference.
  for (const auto* preview : {&save.summary, &save.caption, &save.transcript, &save.searchableText}) {
    const QString text = trimmed(*preview);
    if (!text.isEmpty()) return firstGraphemes(text, 120);
  }
  return QStringLiteral("Saved from ") + sourceName(save);
}

QString sourceName(const Bookmark& save) {
  // The first match decides: a note stays "Note" whatever its platform, and a save with platform
  // "reddit" whose link leads to youtube.com is "Reddit".
  if (isNote(save)) return QStringLiteral("Note");
  const QString platform = save.platform.value_or(QString()).toLower();
  if (platform == QLatin1String("reddit") || linkContains(save, QLatin1StringView("reddit.com")))
    return QStringLiteral("Reddit");
  if (isYouTube(save)) return QStringLiteral("YouTube");
  if (platform == QLatin1String("instagram") || save.type == QLatin1String("ig_reel") ||
      linkContains(save, QLatin1StringView("instagram.com")))
    return QStringLiteral("Instagram");
  if (platform == QLatin1String("spotify") || linkContains(save, QLatin1StringView("spotify.com")))
    return QStringLiteral("Spotify");
  if (platform == QLatin1String("soundcloud") || linkContains(save, QLatin1StringView("soundcloud.com")))
    return QStringLiteral("SoundCloud");
  return QStringLiteral("Link");
}

bool isYouTube(const Bookmark& save) {
  if (save.type == QLatin1String("youtube") || save.type == QLatin1String("youtube_image")) return true;
  if (save.platform == QStringLiteral("youtube")) return true;
  return linkContains(save, QLatin1StringView(kYouTubeWebHost)) ||
         linkContains(save, QLatin1StringView(kYouTubeShortLinkHost));
}

bool isNote(const Bookmark& save) {
  return save.type.compare(QLatin1String("note"), Qt::CaseInsensitive) == 0 || isNoteLink(save.originalUrl) ||
         isNoteLink(save.permalinkUrl);
}

std::optional<QUrl> webURL(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || text.isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  // Text without a scheme, such as "example.com/a", parses as a relative URL and is turned down
  // here.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

QString shortRelativeTimeText(double epochSeconds, double nowEpochSeconds) {
  // A time ahead of now counts as age zero and gives "now" instead of a negative number.
  const double age = std::max(0.0, nowEpochSeconds - epochSeconds);
  struct Step {
    double seconds;
    const char* unit;
  };
  // Ordered from largest to smallest, since the first step that fits is used. Ten days are 864000
  // s, below a year but above 604800 s, so 1.43 is floored to "1w"; 59 s fits no step and gives
  // "now".
  static constexpr Step kSteps[] = {
      {365 * 86400.0, "y"}, {7 * 86400.0, "w"}, {86400.0, "d"}, {3600.0, "h"}, {60.0, "m"}};
  for (const Step& step : kSteps) {
    if (age >= step.seconds) {
      return QString::number(static_cast<qint64>(std::floor(age / step.seconds))) + QLatin1String(step.unit);
    }
  }
  return QStringLiteral("now");
}

}  // namespace mivo::library
