// v2 home document models. The bookmark preview shapes are the same records as those of
// the bookmark list page, so a home preview reaches the feed conversion unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_types/bookmarks.hpp"

namespace mivo_types::home {

using BookmarkPreview = bookmarks::BookmarkPreview;
using BookmarkThumbnail = bookmarks::BookmarkThumbnail;
using BookmarkPrimaryMedia = bookmarks::BookmarkPrimaryMedia;
using BookmarkEvidence = bookmarks::BookmarkEvidence;

struct HomeAnnouncement {
  std::string button_title;
  std::optional<std::string> button_url;
  std::string id;
  std::string subtitle;
  std::string title;
  nlohmann::json extra = nlohmann::json::object();
};

struct HomeSection {
  std::string id;
  std::vector<BookmarkPreview> items;
  std::string title;
  nlohmann::json extra = nlohmann::json::object();
};

struct HomeFeed {
  std::optional<HomeAnnouncement> announcement;
  std::vector<HomeSection> sections;
  nlohmann::json extra = nlohmann::json::object();
};

struct HomeFeedResponse {
  std::optional<std::string> correlation_id;
  HomeFeed data;
  std::optional<std::string> request_id;
  nlohmann::json extra = nlohmann::json::object();
};

}  // namespace mivo_types::home
