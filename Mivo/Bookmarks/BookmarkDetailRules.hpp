// The rules of the detail page of one save: the metadata rows, the action bar (primary source
// action, share link, reel action), the media preview, which sections show, and the two-column
// split of related saves. Pure functions of the save; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

struct MetadataRow {
  QString label;
  QString value;
  bool accent = false;
  bool operator==(const MetadataRow&) const = default;
};
// "ig_reel" → "Ig Reel".
QString typeLabel(const QString& type);
// The link's host without "www.", else the source name.
QString sourceLabel(const Bookmark& bookmark);
// The save time as the locale's abbreviated date and short time.
QString savedLabel(double epochSeconds, const QLocale& locale);
// Type, Source, Topic, Saved, and Tags when there are any.
std::vector<MetadataRow> metadataRows(const Bookmark& bookmark, const QLocale& locale);

// The type is "ig_reel" or "tiktok".
bool isReel(const Bookmark& bookmark);
// A reel whose permalink is on Instagram's or TikTok's site.
bool reelOpensInBrowser(const Bookmark& bookmark);
// The permalink when present (even if empty), else the original link; none when that is empty
// or does not parse.
std::optional<QUrl> sourceURL(const Bookmark& bookmark);
// The first present of share link, permalink and original link, parsed.
std::optional<QUrl> shareURL(const Bookmark& bookmark);

enum class PrimaryAction { none, viewImage, openReel, openSource };
struct PrimaryButton {
  PrimaryAction action = PrimaryAction::none;
  QString title;
  QString icon;
  bool operator==(const PrimaryButton&) const = default;
};
PrimaryButton primaryButton(const Bookmark& bookmark);

// What the reel action does, first step that applies.
enum class ReelStep { none, openPermalink, playVideo, showImage };
ReelStep reelStep(const Bookmark& bookmark);

// A URL a media viewer may load: http or https only.
std::optional<QUrl> mediaViewerURL(const std::optional<QString>& link);
// The image viewer's picture: the thumbnail, else the original link.
std::optional<QUrl> fullImageURL(const Bookmark& bookmark);

enum class MediaPreviewKind { none, voiceNote, reddit, image, typeIcon };
MediaPreviewKind mediaPreviewKind(const Bookmark& bookmark);
double mediaPreviewHeight(const Bookmark& bookmark);
std::optional<QUrl> previewImageURL(const Bookmark& bookmark);

bool showsTranscript(const Bookmark& bookmark);
bool showsYouTube(const Bookmark& bookmark);

// Related saves by position: even ones left, odd ones right.
template <class T>
std::pair<std::vector<T>, std::vector<T>> twoColumns(const std::vector<T>& items) {
  std::pair<std::vector<T>, std::vector<T>> columns;
  for (size_t i = 0; i < items.size(); ++i) (i % 2 == 0 ? columns.first : columns.second).push_back(items[i]);
  return columns;
}

}  // namespace mivo
