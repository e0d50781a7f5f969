#include "mivo_ingest/platform.hpp"

#include "mivo_base/ascii.hpp"
#include "mivo_ingest/url.hpp"
#include "unicode_text.hpp"

#include <algorithm>
#include <array>

namespace mivo_ingest {
namespace {

namespace text = mivo_notes::text;

constexpr std::string_view kSecureScheme = "https://";

using mivo_base::ascii::iequals;

// The text as a web link, or, when it has no scheme of its own, "https://" + the text.
std::optional<WebLink> parse_lenient(std::string_view trimmed) {
  if (auto link = parse_web_link(trimmed)) return link;
  return parse_web_link(std::string(kSecureScheme) + std::string(trimmed));
}

bool host_is(const WebLink& link, std::string_view domain) { return host_matches(link.host, domain); }

// Punctuation that commonly wraps a link inside a sentence.
std::string_view strip_wrapping(std::string_view word) {
  constexpr std::string_view kWrap = "\"'()<>[]{},;:!?.";
  while (!word.empty() && kWrap.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && kWrap.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  return word;
}

}  // namespace

bool is_http_url(std::string_view text) { return parse_web_link(text).has_value(); }

std::optional<std::string> link_host(std::string_view text) {
  auto link = parse_web_link(text);
  if (!link) return std::nullopt;
  return std::move(link->host);
}

bool host_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

std::string_view platform_for_host(std::string_view host) {
  for (const PlatformDomain& row : kPlatformDomains) {
    if (host_matches(host, row.domain)) return row.platform;
  }
  return kWeb;
}

std::optional<std::string> normalize_url(std::string_view input) {
  const std::string_view trimmed = text::trim(input);
  if (is_http_url(trimmed)) return std::string(trimmed);
  if (trimmed.find('.') != std::string_view::npos && trimmed.find(' ') == std::string_view::npos &&
      trimmed.find('\n') == std::string_view::npos) {
    std::string candidate = std::string(kSecureScheme) + std::string(trimmed);
    if (is_http_url(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string_view detect_platform(std::string_view url) {
  const std::string_view trimmed = text::trim(url);
  if (text::to_lower(trimmed).starts_with("spotify:")) return kSpotify;
  if (const auto host = link_host(trimmed)) return platform_for_host(*host);
  if (const auto host = link_host(std::string(kSecureScheme) + std::string(trimmed))) {
    const std::string_view platform = platform_for_host(*host);
    if (platform != kWeb) return platform;
  }
  // Text that is no link as a whole (a sentence with a link in it): the first word that is a
  // link to a platform decides. Only hosts count, never text in a path or query.
  for (const std::string_view word : text::split_white_space(trimmed)) {
    const std::string_view candidate = strip_wrapping(word);
    if (candidate.empty()) continue;
    if (const auto link = parse_lenient(candidate)) {
      const std::string_view platform = platform_for_host(link->host);
      if (platform != kWeb) return platform;
    }
  }
  return kWeb;
}

bool is_instagram_reel(std::string_view url) {
  const auto link = parse_lenient(text::trim(url));
  if (!link || !host_is(*link, "instagram.com")) return false;
  const auto& segments = link->path_segments;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (iequals(segments[i], "reel") || iequals(segments[i], "reels")) return true;
  }
  return false;
}

bool is_youtube_video_url(std::string_view url) {
  const auto link = parse_lenient(text::trim(url));
  if (!link) return false;
  const auto& segments = link->path_segments;
  if (host_is(*link, "youtu.be")) return !segments.empty() && !segments.front().empty();
  if (!host_is(*link, "youtube.com") || segments.empty()) return false;
  return iequals(segments.front(), "watch") || iequals(segments.front(), "shorts") ||
         iequals(segments.front(), "live");
}

}  // namespace mivo_ingest
