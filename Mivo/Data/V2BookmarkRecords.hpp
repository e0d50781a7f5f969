// The JSON records in which the application exchanges single bookmarks with the v2 API: the
// preview of one bookmark (also built from a core feed item), search, creation and detail
// answers, and the creation body. Time values stay texts. Readers throw coding::JSONDecodingError
// naming the path of the offending key. Plain values; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "Data/JSONCoding.hpp"
#include "MivoCore/Records.hpp"

namespace mivo {

struct V2BookmarkThumbnailDTO {
  std::optional<QString> mediaObjectId, readUrl, expiresAt;
  bool operator==(const V2BookmarkThumbnailDTO&) const = default;
};

struct V2BookmarkPreviewDTO {
  QString id;
  QString displayTitle;
  std::optional<QString> previewText;
  QString status = QStringLiteral("ready");
  std::optional<bool> isActivelyProcessing;
  std::optional<QString> sourcePlatform, sourcePermalinkUrl, sourceOriginalSharedUrl, category, type,
      mediaKind, primaryMediaId, thumbnailMediaId, platformDisplayName, sourceHost;
  QStringList tags;
  std::optional<QString> savedAt, sortAt, createdAt;
  std::optional<V2BookmarkThumbnailDTO> thumbnail;
  std::optional<QString> shareId, shareUrl;
  std::optional<QStringList> takeaways;
  bool operator==(const V2BookmarkPreviewDTO&) const = default;

  static V2BookmarkPreviewDTO fromJson(const nlohmann::json& object, const coding::CodingPath& path);
  static V2BookmarkPreviewDTO fromFeed(const MivoCore::FeedBookmark& feed);
};

// One page of the user's own server's change feed, as far as saves go: the saves changed since
// the asked position (in the list's form) and the ids of those deleted, the most changes of one
// kind the page held (a page with fewer of each kind than asked for is the feed's last) and the
// position the next page starts at.
struct V2BookmarkChangesDTO {
  std::vector<V2BookmarkPreviewDTO> changed;
  QStringList deleted;
  std::size_t mostOfOneKind = 0;
  qint64 nextSince = 0;
  static V2BookmarkChangesDTO decodeV2(const QByteArray& body);
};

struct V2SearchResultDTO {
  V2BookmarkPreviewDTO bookmark;
  std::optional<QString> snippet;
};

struct V2SearchResponseDTO {
  std::vector<V2SearchResultDTO> items;
  static V2SearchResponseDTO decodeV2(const QByteArray& body);
};

struct V2CreateBookmarkRequestDTO {
  struct Details {
    std::optional<QString> userNote, searchableText;
  };
  QString sourcePlatform, sourceOriginalSharedUrl, displayTitle, clientRequestId, mediaIntent;
  Details details;
  QByteArray encode() const;
};

struct V2CreateBookmarkResponseDTO {
  V2BookmarkPreviewDTO bookmark;
  static V2CreateBookmarkResponseDTO decodeV2(const QByteArray& body);
};

struct V2BookmarkDetailDTO {
  // Recipes, itineraries and resources are carried as their JSON values until the bookmark
  // model reads them.
  struct Details {
    std::optional<QString> caption, userNote, searchableText, transcript;
    std::optional<QStringList> takeaways;
    std::optional<QVariantMap> recipe, itinerary;
    std::optional<QVariantList> resources;
  };
  V2BookmarkPreviewDTO preview;
  Details details;
  std::optional<QVariantMap> legacyRecipe, legacyItinerary;
  // The self-host server keeps the resources enrichment writes at the top level of the document.
  std::optional<QVariantList> topLevelResources;

  static V2BookmarkDetailDTO fromJson(const nlohmann::json& object, const coding::CodingPath& path);
};

struct V2BookmarkDetailResponseDTO {
  V2BookmarkDetailDTO bookmark;
  static V2BookmarkDetailResponseDTO decodeV2(const QByteArray& body);
};

}  // namespace mivo
