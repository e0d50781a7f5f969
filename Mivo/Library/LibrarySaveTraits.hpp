// What the library reads of a save beyond its stored fields: the title it is listed and sorted
// by, where it came from, whether it is a YouTube save or stands for a note, and its web link.
// These stand in for the display members of the save record until that record carries them.
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "Bookmarks/Bookmark.hpp"

namespace mivo::library {

inline constexpr auto kYouTubeWebHost = "youtube.com";
inline constexpr auto kYouTubeShortLinkHost = "youtu.be";

// The trimmed title unless it is a placeholder; else the first 120 characters of the preview
// text; else "Saved from " and the source name. Never empty.
QString displayTitle(const Bookmark& save);
// "Reddit", "YouTube", "Instagram", "Spotify", "SoundCloud", "Note" or "Link".
QString sourceName(const Bookmark& save);
bool isYouTube(const Bookmark& save);
// Type "note" (any case), or a "mivo://note" link as the original or permalink.
bool isNote(const Bookmark& save);
// The URL of the text only when it parses and its scheme is http or https (any case).
std::optional<QUrl> webURL(const QString& text);
// The compact age of a point in time against now ("now", "5m", "3h", "2d", "4w", "1y").
QString shortRelativeTimeText(double epochSeconds, double nowEpochSeconds);

}  // namespace mivo::library
