#include "mivo_ingest/platform.hpp"
#include "mivo_ingest/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mivo_ingest {
namespace {

TEST(WebLinkTest, ParsesHostsAndPathsByTheUrlStandard) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
    std::vector<std::string> path;
  };
  const Case cases[] = {
      {"HTTPS://WWW.Example.COM/A/b", "www.example.com", {"A", "b"}},
      {"https://example.com", "example.com", {""}},
      {"http:example.com/x/", "example.com", {"x", ""}},
      {"https:\\\\example.com\\a\\..\\b", "example.com", {"b"}},
      {"  https://ex\tample.com/a/./b/%2E%2e/c?q=/d#/e ", "example.com", {"a", "c"}},
      {"https://user:pw@host.org:8080/p", "host.org", {"p"}},
      {"https://bücher.de/", "xn--bcher-kva.de", {""}},
      {"https://EX%41MPLE.com", "example.com", {""}},
      {"http://0x7f.1/", "127.0.0.1", {""}},
      {"http://192.168.0.1.", "192.168.0.1", {""}},
      {"http://[::1]:80/", "[::1]", {""}},
      {"https://example.com:/", "example.com", {""}},
      {"https://", std::nullopt, {}},
      {"https://user@", std::nullopt, {}},
      {"https://exa mple.com", std::nullopt, {}},
      {"https://a<b.com", std::nullopt, {}},
      {"https://example.com:99999", std::nullopt, {}},
      {"https://example.com:8a", std::nullopt, {}},
      {"http://1.2.3.256", std::nullopt, {}},
      {"http://[::1", std::nullopt, {}},
      {"http://[1::2::3]", std::nullopt, {}},
      {"https://xn--a.com", std::nullopt, {}},
      {"ftp://example.com", std::nullopt, {}},
      {"mailto:someone@example.com", std::nullopt, {}},
      {"spotify:track:123", std::nullopt, {}},
      {"example.com/path", std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const auto link = parse_web_link(c.text);
    ASSERT_EQ(link.has_value(), c.host.has_value()) << c.text;
    if (!link) continue;
    EXPECT_EQ(link->host, *c.host) << c.text;
    EXPECT_EQ(link->path_segments, c.path) << c.text;
  }
}

TEST(PlatformTest, NormalizesSharedTextIntoWebLinks) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"  https://example.com/a \n", "https://example.com/a"},
      {"HTTPS://EXAMPLE.COM/A", "HTTPS://EXAMPLE.COM/A"},
      {"example.com/path?x=1", "https://example.com/path?x=1"},
      {"\xe2\x80\x83youtu.be/abc\xc2\xa0", "https://youtu.be/abc"},
      {"hello", std::nullopt},
      {"see example.com", std::nullopt},
      {"a.b\nc", std::nullopt},
      {"", std::nullopt},
      {"spotify:track:1.2", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_url(input), expected) << input;
}

TEST(PlatformTest, DetectsPlatformsByParsedHostOnly) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"spotify:", kSpotify},
      {"SPOTIFY:track:1", kSpotify},
      {"https://open.spotify.com/track/1", kSpotify},
      {"https://www.youtube.com/watch?v=1", kYouTube},
      {"https://m.youtube.com/", kYouTube},
      {"https://youtu.be/abc", kYouTube},
      {"https://www.instagram.com/p/1", kInstagram},
      {"https://vm.tiktok.com/x", kTikTok},
      {"https://twitter.com/a", kTwitter},
      {"https://x.com/a/status/1", kTwitter},
      {"https://old.reddit.com/r/x", kReddit},
      {"https://www.linkedin.com/in/a", kLinkedIn},
      {"https://m.facebook.com/a", kFacebook},
      {"https://fb.com/a", kFacebook},
      {"https://fb.watch/abc", kFacebook},
      {"https://notyoutube.com/watch", kWeb},
      {"https://box.com/", kWeb},
      {"https://example.com/?u=https://youtube.com/watch", kWeb},
      {"https://www.google.com/search?q=youtube.com", kWeb},
      {"youtube.com/shorts/abc", kYouTube},       // no scheme: parsed with https:// in front
      {"Watch this youtu.be/abc now", kYouTube},  // a sentence: its words are tried as links
      {"look (https://x.com/a).", kTwitter},
      {"google.com/search?q=youtube.com", kWeb},  // the host decides, not the query
      {"I like youtube.com/watch?v=1 and x.com", kYouTube},
      {"my notes about youtube", kWeb},
      {"", kWeb},
      {" \t\n", kWeb},
  };
  for (const auto& [text, platform] : cases) EXPECT_EQ(detect_platform(text), platform) << text;
}

TEST(PlatformTest, RecognisesVideoAndReelLinksByPathSegments) {
  const std::pair<const char*, bool> youtube[] = {
      {"https://www.youtube.com/watch?v=abc", true},
      {"HTTPS://YOUTU.BE/ABC", true},
      {"youtube.com/shorts/abc", true},
      {"https://music.youtube.com/watch?v=1", true},
      {"https://www.youtube.com/live/abc", true},
      {"https://www.youtube.com/@channel", false},
      {"https://youtu.be", false},
      {"https://youtu.be/", false},
      {"https://example.com/?next=youtube.com/watch", false},
      {"https://www.youtube.com/user/watch", false},
  };
  for (const auto& [url, expected] : youtube) EXPECT_EQ(is_youtube_video_url(url), expected) << url;

  const std::pair<const char*, bool> reels[] = {
      {"https://www.instagram.com/reels/abc/", true},
      {"https://instagram.com/reel/abc", true},
      {"https://www.instagram.com/someone/reel/abc", true},
      {"https://www.instagram.com/reel", false},
      {"https://www.instagram.com/p/abc/", false},
      {"https://example.com/reel/?from=instagram.com", false},
  };
  for (const auto& [url, expected] : reels) EXPECT_EQ(is_instagram_reel(url), expected) << url;
}

TEST(PlatformTest, HostMatchingNeedsADotBoundary) {
  EXPECT_TRUE(host_matches("youtube.com", "youtube.com"));
  EXPECT_TRUE(host_matches("www.youtube.com", "youtube.com"));
  EXPECT_FALSE(host_matches("notyoutube.com", "youtube.com"));
  EXPECT_FALSE(host_matches("youtube.com.evil.org", "youtube.com"));
  EXPECT_EQ(platform_for_host("a.b.x.com"), kTwitter);
  EXPECT_EQ(platform_for_host("com"), kWeb);
}

}  // namespace
}  // namespace mivo_ingest
