#include "mivo_api/feed.hpp"

#include <cmath>

#include "mivo_api/json.hpp"

namespace mivo_api::feed {

std::uint32_t clamp_u32(double value) {
  if (!(value > 0)) return 0;  // negative, zero or NaN
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::trunc(value));
}

FeedBookmark to_feed_bookmark(mivo_types::bookmarks::BookmarkPreview p) {
  FeedBookmark f;
  f.id = std::move(p.id);
  f.display_title = std::move(p.display_title);
  f.preview_text = std::move(p.preview_text);
  f.source_platform = std::move(p.source_platform);
  f.platform_display_name = std::move(p.platform_display_name);
  f.source_host = std::move(p.source_host);
  f.source_permalink_url = std::move(p.source_permalink_url);
  f.source_original_shared_url = std::move(p.source_original_shared_url);
  f.category = std::move(p.category);
  f.content_type = std::move(p.type);
  f.content_type_icon = std::move(p.content_type_icon);
  f.media_kind = std::move(p.media_kind);
  f.is_text_only = p.is_text_only;
  f.status = std::move(p.status);
  f.status_reason = std::move(p.status_reason);
  f.is_actively_processing = p.is_actively_processing.value_or(false);
  f.primary_media_id = std::move(p.primary_media_id);
  if (p.primary_media) {
    auto& m = *p.primary_media;
    f.primary_media = FeedPrimaryMedia{std::move(m.media_object_id), std::move(m.read_url),
                                       std::move(m.expires_at), std::move(m.status), m.duration_ms};
  }
  f.thumbnail_media_id = std::move(p.thumbnail_media_id);
  auto& t = p.thumbnail;
  f.thumbnail = FeedThumbnail{std::move(t.media_object_id),
                              std::move(t.read_url),
                              std::move(t.expires_at),
                              std::move(t.status),
                              t.width,
                              t.height,
                              t.aspect_ratio,
                              std::move(t.blurhash),
                              std::move(t.dominant_color)};
  auto& e = p.evidence;
  f.evidence = FeedEvidence{std::move(e.status), clamp_u32(e.chunk_count), clamp_u32(e.version),
                            std::move(e.source_hash)};
  f.tags = std::move(p.tags);
  f.share_id = std::move(p.share_id);
  f.share_url = std::move(p.share_url);
  f.takeaways = std::move(p.takeaways);
  if (!p.entities.empty()) f.entities_json = json::canonical(p.entities);
  if (!p.resources.empty()) f.resources_json = json::canonical(p.resources);
  f.saved_at = std::move(p.saved_at);
  f.sort_at = std::move(p.sort_at);
  f.created_at = std::move(p.created_at);
  f.updated_at = std::move(p.updated_at);
  return f;
}

}  // namespace mivo_api::feed
