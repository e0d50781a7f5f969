// The text rules behind a save's derived values (see the display members of Bookmark):
// placeholder titles, note deep links, YouTube video ids and thumbnail hosts, and the
// character-level helpers they share. Pure functions; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace mivo {

// The outside services' hosts the rules compare against.
namespace hosts {
inline constexpr auto kRedditWeb = "reddit.com";
inline constexpr auto kYouTubeWeb = "youtube.com";
inline constexpr auto kYouTubeShortLink = "youtu.be";
inline constexpr auto kYouTubeImageDomain = "ytimg.com";
inline constexpr auto kInstagramWeb = "instagram.com";
inline constexpr auto kSpotifyWeb = "spotify.com";
inline constexpr auto kSoundCloudWeb = "soundcloud.com";
}  // namespace hosts

// True when the text is a placeholder ("Saved post", "my_bookmark", empty), not a real title.
bool isGenericBookmarkTitle(const std::optional<QString>& title);
// The note id of a "mivo://note/<id>" or "mivo://note?id=<id>" link.
std::optional<QString> noteIDFromDeepLink(const std::optional<QString>& link);
// The video id of a YouTube link (watch, short link, shorts, live, embed, v), at most 32 characters.
std::optional<QString> youTubeVideoIDFromURLString(const QString& link);
bool isYouTubeThumbnailHost(const std::optional<QString>& host);
// The high-quality default thumbnail of a video.
QUrl youTubeThumbnailURL(const QString& videoID);

// Trimmed of Unicode white space and line breaks at both ends; absent counts as empty.
QString trimmedText(const std::optional<QString>& text);
// A link parsed by the URL syntax; none when it does not parse or is empty.
std::optional<QUrl> parsedLink(const QString& text);

}  // namespace mivo
