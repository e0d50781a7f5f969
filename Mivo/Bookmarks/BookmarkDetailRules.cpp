/*
 * Decides what the detail page shows and offers for one save, from the save's fields alone. The
 * small tests feed the larger choices: isReel and reelOpensInBrowser steer both primaryButton and
 * reelStep, and previewImageURL settles whether mediaPreviewKind reports a picture or an icon.
 * Branches run in order and the first match wins, so moving one changes the result for saves that
 * fit several. A link that is absent or unusable comes back as nullopt.
 */
#include "Bookmarks/BookmarkDetailRules.hpp"

#include <QDateTime>
#include <QLocale>

#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/TypeWords.hpp"

namespace mivo {

namespace {

// A "share" save counts as an image for the action button only. The preview rules below accept
// just "image" when they turn to the original link.
bool isImageType(const QString& type) {
  return type == QLatin1String("image") || type == QLatin1String("share");
}

std::optional<QUrl> parsedOptional(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parsedLink(*text);
}

}  // namespace

QString typeLabel(const QString& type) { return typeWords(type); }

QString sourceLabel(const Bookmark& bookmark) {
  const auto url = parsedOptional(bookmark.originalUrl);
  // A link can parse and still have no host, as a mailto link does; the source name is used then.
  if (url && !url->host().isEmpty()) return url->host().remove(QStringLiteral("www."));
  return bookmark.sourceName();
}

QString savedLabel(double epochSeconds, const QLocale& locale) {
  // The C locale has no short time of its own: it reads as US English.
  const QLocale used =
      locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
  // Scaling before the cast keeps fractions of a second: 1.5 becomes 1500 ms. The result is in the
  // machine's local time zone.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epochSeconds * 1000.0));
  // The date's order and the word "at" are fixed; the month name and the time format follow the
  // locale.
  return used.toString(at.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
         used.toString(at.time(), QLocale::ShortFormat);
}

std::vector<MetadataRow> metadataRows(const Bookmark& bookmark, const QLocale& locale) {
  // Topic is the one row that sets accent; the others keep the default false.
  std::vector<MetadataRow> rows{
      {QStringLiteral("Type"), typeLabel(bookmark.type.value_or(QString()))},
      {QStringLiteral("Source"), sourceLabel(bookmark)},
      {QStringLiteral("Topic"), bookmark.category.value_or(QStringLiteral("Uncategorized")), true},
      {QStringLiteral("Saved"), savedLabel(bookmark.createdAt, locale)},
  };
  if (bookmark.tags && !bookmark.tags->isEmpty())
    rows.push_back({QStringLiteral("Tags"), bookmark.tags->join(QStringLiteral(", "))});
  return rows;
}

bool isReel(const Bookmark& bookmark) {
  // Comparing an absent type with a literal gives false, so a save without a type is not a reel.
  return bookmark.type == QLatin1String("ig_reel") || bookmark.type == QLatin1String("tiktok");
}

bool reelOpensInBrowser(const Bookmark& bookmark) {
  if (!isReel(bookmark) || !bookmark.permalinkUrl || bookmark.permalinkUrl->isEmpty()) return false;
  return bookmark.permalinkUrl->contains(QLatin1String("instagram.com")) ||
         bookmark.permalinkUrl->contains(QLatin1String("tiktok.com"));
}

std::optional<QUrl> sourceURL(const Bookmark& bookmark) {
  const std::optional<QString>& chosen = bookmark.permalinkUrl ? bookmark.permalinkUrl : bookmark.originalUrl;
  return parsedOptional(chosen);
}

std::optional<QUrl> shareURL(const Bookmark& bookmark) {
  for (const auto* field : {&bookmark.shareUrl(), &bookmark.permalinkUrl, &bookmark.originalUrl}) {
    // The first field present ends the search even if it does not parse: an empty share link gives
    // no share URL and the permalink is not tried.
    if (*field) return parsedLink(**field);
  }
  return std::nullopt;
}

// Images are tested first, then reels, then everything else by its source link. Images and reels
// get a button from a thumbnail alone, while other saves need a source that parses.
PrimaryButton primaryButton(const Bookmark& bookmark) {
  const bool hasThumbnail = bookmark.thumbnailURL().has_value();
  if (isImageType(bookmark.type.value_or(QString()))) {
    if (!bookmark.originalUrl && !hasThumbnail) return {};
    return {PrimaryAction::viewImage, QStringLiteral("View"), QStringLiteral("photo.fill")};
  }
  if (isReel(bookmark)) {
    if (!bookmark.permalinkUrl && !bookmark.originalUrl && !hasThumbnail) return {};
    // The action is the same in both cases and reelStep later decides what happens; only the
    // wording changes. A TikTok save with just a thumbnail reads "Watch".
    if (reelOpensInBrowser(bookmark))
      return {PrimaryAction::openReel, QStringLiteral("Open"), QStringLiteral("arrow.up.right")};
    return {PrimaryAction::openReel, QStringLiteral("Watch"), QStringLiteral("play.fill")};
  }
  const auto source = sourceURL(bookmark);
  if (!source) return {};
  // isYouTube looks at the original link but not at the permalink, which sourceURL prefers, so the
  // chosen link is tested here as well.
  if (bookmark.isYouTube() || source->toString().contains(QLatin1String("youtube")))
    return {PrimaryAction::openSource, QStringLiteral("Watch"), QStringLiteral("play.fill")};
  return {PrimaryAction::openSource, QStringLiteral("Open"), QStringLiteral("arrow.up.right")};
}

ReelStep reelStep(const Bookmark& bookmark) {
  // reelOpensInBrowser only searches the permalink's text. The second test sends a permalink that
  // does not parse on to the next steps.
  if (reelOpensInBrowser(bookmark) && parsedOptional(bookmark.permalinkUrl)) return ReelStep::openPermalink;
  if (bookmark.originalUrl && !bookmark.originalUrl->isEmpty() && parsedLink(*bookmark.originalUrl) &&
      looksLikeVideoFile(*bookmark.originalUrl))
    return ReelStep::playVideo;
  if (bookmark.thumbnailURL() || bookmark.originalUrl) return ReelStep::showImage;
  return ReelStep::none;
}

std::optional<QUrl> mediaViewerURL(const std::optional<QString>& link) { return webURL(link); }

std::optional<QUrl> fullImageURL(const Bookmark& bookmark) {
  // A thumbnail decides alone: if it is not a web URL the result is none, without a fallback to
  // the original link.
  if (const auto thumbnail = bookmark.thumbnailURL()) return isWebURL(*thumbnail) ? thumbnail : std::nullopt;
  return mediaViewerURL(bookmark.originalUrl);
}

MediaPreviewKind mediaPreviewKind(const Bookmark& bookmark) {
  if (bookmark.type == QLatin1String("voice_note")) return MediaPreviewKind::voiceNote;
  if (bookmark.platform == QStringLiteral("reddit")) return MediaPreviewKind::reddit;
  // Covers an image whose link does not parse: thumbnailURL is empty then, but the save still does
  // not count as having no preview.
  const bool imageWithLink =
      bookmark.type == QLatin1String("image") && bookmark.originalUrl && !bookmark.originalUrl->isEmpty();
  if (!bookmark.thumbnailURL() && !imageWithLink) return MediaPreviewKind::none;
  // Something to preview exists at this point. If it is not a web URL, such as a thumbnail with a
  // file scheme, the type icon takes the picture's place.
  return previewImageURL(bookmark) ? MediaPreviewKind::image : MediaPreviewKind::typeIcon;
}

double mediaPreviewHeight(const Bookmark& bookmark) {
  // Tested before YouTube, so a voice note stays at 160 whatever it links to.
  if (bookmark.type == QLatin1String("voice_note")) return 160;
  return bookmark.isYouTube() ? 280 : 360;
}

std::optional<QUrl> previewImageURL(const Bookmark& bookmark) {
  if (const auto thumbnail = bookmark.thumbnailURL()) return isWebURL(*thumbnail) ? thumbnail : std::nullopt;
  if (bookmark.type == QLatin1String("image")) return webURL(bookmark.originalUrl);
  return std::nullopt;
}

bool showsTranscript(const Bookmark& bookmark) {
  return bookmark.type == QLatin1String("voice_note") && bookmark.transcript() &&
         !bookmark.transcript()->isEmpty();
}

// Info with neither a video title nor a channel name hides the section. Callers dereference
// youtubeInfo() after a true result, so the presence test must stay.
bool showsYouTube(const Bookmark& bookmark) {
  return bookmark.youtubeInfo() &&
         (bookmark.youtubeInfo()->videoTitle || bookmark.youtubeInfo()->channelName);
}

}  // namespace mivo
