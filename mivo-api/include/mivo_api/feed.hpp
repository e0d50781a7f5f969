// Feed records handed to the host, made from bookmark previews. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mivo_types/bookmarks.hpp"

namespace mivo_api::feed {

struct FeedThumbnail {
  std::optional<std::string> media_object_id, read_url, expires_at, status;
  std::optional<double> width, height, aspect_ratio;
  std::optional<std::string> blurhash, dominant_color;
};

struct FeedPrimaryMedia {
  std::optional<std::string> media_object_id, read_url, expires_at, status;
  std::optional<double> duration_ms;
};

struct FeedEvidence {
  std::optional<std::string> status;
  std::uint32_t chunk_count = 0;
  std::uint32_t version = 0;
  std::optional<std::string> source_hash;
};

struct FeedBookmark {
  std::string id;
  std::string display_title;
  std::optional<std::string> preview_text;
  std::string source_platform;
  std::optional<std::string> platform_display_name, source_host, source_permalink_url,
      source_original_shared_url, category, content_type, content_type_icon, media_kind;
  bool is_text_only = false;
  std::string status;
  std::optional<std::string> status_reason;
  bool is_actively_processing = false;
  std::optional<std::string> primary_media_id;
  std::optional<FeedPrimaryMedia> primary_media;
  std::optional<std::string> thumbnail_media_id;
  std::optional<FeedThumbnail> thumbnail;
  std::optional<FeedEvidence> evidence;
  std::vector<std::string> tags;
  std::optional<std::string> share_id, share_url;
  std::vector<std::string> takeaways;
  std::string entities_json;
  std::string resources_json;
  std::string saved_at, sort_at, created_at, updated_at;
};

// 7.9 gives 7, below 0 gives 0, above 4294967295 gives 4294967295.
std::uint32_t clamp_u32(double value);

// Never fails; unnamed members are dropped at every level.
FeedBookmark to_feed_bookmark(mivo_types::bookmarks::BookmarkPreview preview);

}  // namespace mivo_api::feed
