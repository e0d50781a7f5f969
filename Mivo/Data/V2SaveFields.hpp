// The members of a v2 save document that the application writes, by the names the server keeps
// them under, and their one encoder: every body that creates, patches or settles a save is built
// from a V2SaveFields, and the save readers read the same members under the same names.
// `encode` writes each member that is set (an empty list or an empty "details" too), nothing
// else; `decode` reads them back, throwing coding::JSONDecodingError naming the path of a member
// of the wrong type. Plain values; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "Data/JSONCoding.hpp"

namespace mivo {

namespace saveKey {
inline constexpr char id[] = "id";
inline constexpr char displayTitle[] = "displayTitle";
inline constexpr char previewText[] = "previewText";
inline constexpr char status[] = "status";
inline constexpr char statusReason[] = "statusReason";
inline constexpr char isActivelyProcessing[] = "isActivelyProcessing";
inline constexpr char sourcePlatform[] = "sourcePlatform";
inline constexpr char sourcePermalinkUrl[] = "sourcePermalinkUrl";
inline constexpr char sourceOriginalSharedUrl[] = "sourceOriginalSharedUrl";
inline constexpr char category[] = "category";
inline constexpr char type[] = "type";
inline constexpr char mediaKind[] = "mediaKind";
inline constexpr char contentTypeIcon[] = "contentTypeIcon";
inline constexpr char isTextOnly[] = "isTextOnly";
inline constexpr char primaryMediaId[] = "primaryMediaId";
inline constexpr char thumbnailMediaId[] = "thumbnailMediaId";
inline constexpr char platformDisplayName[] = "platformDisplayName";
inline constexpr char sourceHost[] = "sourceHost";
inline constexpr char tags[] = "tags";
inline constexpr char takeaways[] = "takeaways";
inline constexpr char entities[] = "entities";
inline constexpr char resources[] = "resources";
inline constexpr char thumbnail[] = "thumbnail";
inline constexpr char enrichment[] = "enrichment";
inline constexpr char clientRequestId[] = "clientRequestId";
inline constexpr char mediaIntent[] = "mediaIntent";
inline constexpr char details[] = "details";
inline constexpr char savedAt[] = "savedAt";
inline constexpr char sortAt[] = "sortAt";
inline constexpr char createdAt[] = "createdAt";
inline constexpr char shareId[] = "shareId";
inline constexpr char shareUrl[] = "shareUrl";
inline constexpr char recipe[] = "recipe";
inline constexpr char itinerary[] = "itinerary";
// Inside "details".
inline constexpr char userNote[] = "userNote";
inline constexpr char searchableText[] = "searchableText";
inline constexpr char caption[] = "caption";
inline constexpr char transcript[] = "transcript";
// Inside "thumbnail".
inline constexpr char mediaObjectId[] = "mediaObjectId";
inline constexpr char readUrl[] = "readUrl";
inline constexpr char expiresAt[] = "expiresAt";
// Inside "entities".
inline constexpr char people[] = "people";
inline constexpr char organizations[] = "organizations";
inline constexpr char places[] = "places";
inline constexpr char topics[] = "topics";
}  // namespace saveKey

// The people, organisations, places and topics a save mentions.
struct V2SaveEntities {
  QStringList people, organizations, places, topics;
  bool operator==(const V2SaveEntities&) const = default;
};

struct V2SaveFields {
  struct Details {
    std::optional<QString> userNote, searchableText, caption;
    bool operator==(const Details&) const = default;
  };
  std::optional<QString> displayTitle, previewText, status, statusReason, sourcePlatform, sourcePermalinkUrl,
      sourceOriginalSharedUrl, category, type, mediaKind, contentTypeIcon, primaryMediaId, thumbnailMediaId,
      platformDisplayName, sourceHost, clientRequestId, mediaIntent;
  std::optional<bool> isActivelyProcessing, isTextOnly;
  std::optional<QStringList> tags, takeaways;
  std::optional<V2SaveEntities> entities;
  std::optional<Details> details;
  bool operator==(const V2SaveFields&) const = default;

  nlohmann::json encode() const;
  // Members this record does not hold are left unread.
  static V2SaveFields decode(const nlohmann::json& object, const coding::CodingPath& path);
};

}  // namespace mivo
