// Shared-link detection: whether shared text is a web link, which source platform a link comes
// from, and whether it is an Instagram reel or a YouTube video. Platform decisions look only at
// the parsed host and path segments of a link, never at text elsewhere in it (a search URL whose
// query mentions a platform domain stays "web"). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo_ingest {

// Platform identifiers.
inline constexpr std::string_view kYouTube = "youtube";
inline constexpr std::string_view kInstagram = "instagram";
inline constexpr std::string_view kTikTok = "tiktok";
inline constexpr std::string_view kTwitter = "twitter";
inline constexpr std::string_view kReddit = "reddit";
inline constexpr std::string_view kLinkedIn = "linkedin";
inline constexpr std::string_view kSpotify = "spotify";
inline constexpr std::string_view kFacebook = "facebook";
inline constexpr std::string_view kWeb = "web";

struct PlatformDomain {
  std::string_view domain;
  std::string_view platform;
};

// The platforms' public web domains, consulted in this order; the first match wins.
inline constexpr PlatformDomain kPlatformDomains[] = {
    {"youtube.com", kYouTube},   {"youtu.be", kYouTube},      {"instagram.com", kInstagram},
    {"tiktok.com", kTikTok},     {"twitter.com", kTwitter},   {"x.com", kTwitter},
    {"reddit.com", kReddit},     {"linkedin.com", kLinkedIn}, {"spotify.com", kSpotify},
    {"facebook.com", kFacebook}, {"fb.com", kFacebook},       {"fb.watch", kFacebook},
};

// True when the text parses as an absolute http or https URL with a host.
bool is_http_url(std::string_view text);
// The lower-cased host of such a URL.
std::optional<std::string> link_host(std::string_view text);
// True when `host` is `domain` or a subdomain of it.
bool host_matches(std::string_view host, std::string_view domain);
// The platform of the first table row whose domain matches; "web" when none does.
std::string_view platform_for_host(std::string_view host);

// The trimmed text when it is a web link; else "https://" + the trimmed text when that text
// holds a "." and no space or line feed and the result is a web link; else nothing.
std::optional<std::string> normalize_url(std::string_view input);

// "spotify" for a "spotify:" URI; else the platform of the link's host (the text as given, or
// with "https://" put in front); else the platform of the first word of the text that is a
// link to a table domain; else "web".
std::string_view detect_platform(std::string_view url);

// An Instagram link with a "reel" or "reels" path segment followed by another segment.
bool is_instagram_reel(std::string_view url);
// A YouTube link whose first path segment is "watch", "shorts" or "live", or a short link with
// a video id.
bool is_youtube_video_url(std::string_view url);

}  // namespace mivo_ingest
