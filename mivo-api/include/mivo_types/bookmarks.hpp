// v2 bookmark list page models. Plain value types, read by mivo_api::client's decoders.
// `extra` holds the members a record does not name (key order ascending, last value wins).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_types::bookmarks {

struct BookmarkThumbnail {
  std::optional<double> aspect_ratio;
  std::optional<std::string> blurhash;
  std::optional<std::string> dominant_color;
  std::optional<std::string> expires_at;
  std::optional<double> height;
  std::optional<std::string> media_object_id;
  std::optional<std::string> read_url;
  std::optional<std::string> status;
  std::optional<double> width;
  nlohmann::json extra = nlohmann::json::object();
};

struct BookmarkPrimaryMedia {
  std::optional<double> duration_ms;
  std::optional<std::string> expires_at;
  std::optional<std::string> media_object_id;
  std::optional<std::string> read_url;
  std::optional<std::string> status;
  nlohmann::json extra = nlohmann::json::object();
};

struct BookmarkEvidence {
  double chunk_count = 0;
  std::optional<std::string> source_hash;
  std::optional<std::string> status;
  double version = 0;
  nlohmann::json extra = nlohmann::json::object();
};

struct BookmarkPreview {
  std::optional<std::string> category;
  std::optional<std::string> content_type_icon;
  std::string created_at;
  std::string display_title;
  nlohmann::json entities = nlohmann::json::object();
  BookmarkEvidence evidence;
  std::string id;
  std::optional<bool> is_actively_processing;
  bool is_text_only = false;
  std::optional<std::string> media_kind;
  std::optional<std::string> platform_display_name;
  std::optional<std::string> preview_text;
  std::optional<BookmarkPrimaryMedia> primary_media;
  std::optional<std::string> primary_media_id;
  nlohmann::json resources = nlohmann::json::array();
  std::string saved_at;
  std::optional<std::string> share_id;
  std::optional<std::string> share_url;
  std::string sort_at;
  std::optional<std::string> source_host;
  std::optional<std::string> source_original_shared_url;
  std::optional<std::string> source_permalink_url;
  std::string source_platform;
  std::string status;
  std::optional<std::string> status_reason;
  std::vector<std::string> tags;
  std::vector<std::string> takeaways;
  BookmarkThumbnail thumbnail;
  std::optional<std::string> thumbnail_media_id;
  std::optional<std::string> type;
  std::string updated_at;
  nlohmann::json extra = nlohmann::json::object();
};

struct BookmarkListPaging {
  std::optional<std::string> next_cursor;
  nlohmann::json extra = nlohmann::json::object();
};

struct BookmarkListResponse {
  std::optional<std::string> correlation_id;
  std::vector<BookmarkPreview> data;
  BookmarkListPaging paging;
  std::optional<std::string> request_id;
  nlohmann::json extra = nlohmann::json::object();
};

}  // namespace mivo_types::bookmarks
