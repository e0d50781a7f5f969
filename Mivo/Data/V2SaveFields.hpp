// The v2 save document as the application writes it, by the names the server keeps its members
// under, and its one encoder beside the save readers: every body that creates, patches or settles
// a save is built from a V2SaveFields, and the readers read the same members under the same key
// constants (saveKey). `encode` writes each member that is set (an empty list or an empty nested
// record too), nothing else; `encodeOver` writes the same over the save as last read, the details
// laid over the stored details so that the stored members this record does not set stay (the
// server replaces a member it is sent whole). `decode` reads them back, throwing
// coding::JSONDecodingError naming the path of a member of the wrong type. Plain values; any
// thread.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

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
inline constexpr char deletedAt[] = "deletedAt";
inline constexpr char shareId[] = "shareId";
inline constexpr char shareUrl[] = "shareUrl";
inline constexpr char recipe[] = "recipe";
inline constexpr char itinerary[] = "itinerary";
// Inside "details".
inline constexpr char userNote[] = "userNote";
inline constexpr char searchableText[] = "searchableText";
inline constexpr char caption[] = "caption";
inline constexpr char transcript[] = "transcript";
inline constexpr char extractedText[] = "extractedText";
inline constexpr char author[] = "author";
inline constexpr char authorHandle[] = "authorHandle";
inline constexpr char publishedAt[] = "publishedAt";
inline constexpr char durationSeconds[] = "durationSeconds";
inline constexpr char durationMs[] = "durationMs";
inline constexpr char frameText[] = "frameText";
inline constexpr char visual[] = "visual";
inline constexpr char stats[] = "stats";
inline constexpr char media[] = "media";
// Inside a "details"."media" item (beside "mediaObjectId").
inline constexpr char position[] = "position";
inline constexpr char kind[] = "kind";
// Inside "thumbnail".
inline constexpr char mediaObjectId[] = "mediaObjectId";
inline constexpr char readUrl[] = "readUrl";
inline constexpr char expiresAt[] = "expiresAt";
inline constexpr char width[] = "width";
inline constexpr char height[] = "height";
inline constexpr char aspectRatio[] = "aspectRatio";
inline constexpr char dominantColor[] = "dominantColor";
// Inside a "resources" item (beside "type").
inline constexpr char name[] = "name";
inline constexpr char url[] = "url";
inline constexpr char host[] = "host";
inline constexpr char confidence[] = "confidence";
inline constexpr char evidence[] = "evidence";
inline constexpr char searchQuery[] = "searchQuery";
// Inside "enrichment" (beside "status"), and inside one of its "steps" (beside "name").
inline constexpr char version[] = "version";
inline constexpr char at[] = "at";
inline constexpr char engine[] = "engine";
inline constexpr char steps[] = "steps";
inline constexpr char error[] = "error";
inline constexpr char ok[] = "ok";
inline constexpr char skipped[] = "skipped";
inline constexpr char detail[] = "detail";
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

// The save's preview image: its media object, its size in pixels and their ratio, and its
// dominant colour.
struct V2SaveThumbnail {
  std::optional<QString> mediaObjectId;
  std::optional<qint64> width, height;
  std::optional<double> aspectRatio;
  std::optional<QString> dominantColor;
  bool operator==(const V2SaveThumbnail&) const = default;
};

// One thing a save mentions (a book, a place, a product), with how sure the finder was.
struct V2SaveResource {
  std::optional<QString> type, name, url, host, evidence, searchQuery;
  std::optional<double> confidence;
  bool operator==(const V2SaveResource&) const = default;
};

// One slide of a save's carousel.
struct V2SaveMedia {
  std::optional<qint64> position;
  std::optional<QString> mediaObjectId, kind;
  bool operator==(const V2SaveMedia&) const = default;
};

// How the save's enrichment went: the version it reached, "done" or "failed", when, by which
// engine, each step taken and the failure.
struct V2SaveEnrichment {
  struct Step {
    std::optional<QString> name;
    std::optional<bool> ok;
    std::optional<QString> error;
    std::optional<bool> skipped;
    std::optional<QString> detail;
    bool operator==(const Step&) const = default;
  };
  std::optional<qint64> version;
  std::optional<QString> status, at, engine;
  std::optional<std::vector<Step>> steps;
  std::optional<QString> error;
  bool operator==(const V2SaveEnrichment&) const = default;
};

struct V2SaveFields {
  struct Details {
    std::optional<QString> userNote, searchableText, caption, extractedText, author, authorHandle,
        publishedAt, transcript, frameText;
    std::optional<qint64> durationSeconds, durationMs;
    // The recipe, the itinerary and the visual evidence as their JSON objects.
    std::optional<nlohmann::json> recipe, itinerary, visual;
    std::optional<std::map<QString, qint64>> stats;
    std::optional<std::vector<V2SaveMedia>> media;
    bool operator==(const Details&) const = default;

    // These details over `stored` (the save's own details; anything else counts as none).
    nlohmann::json encodeOver(const nlohmann::json& stored) const;
  };
  std::optional<QString> displayTitle, previewText, status, statusReason, sourcePlatform, sourcePermalinkUrl,
      sourceOriginalSharedUrl, category, type, mediaKind, contentTypeIcon, primaryMediaId, thumbnailMediaId,
      platformDisplayName, sourceHost, clientRequestId, mediaIntent;
  std::optional<bool> isActivelyProcessing, isTextOnly;
  std::optional<QStringList> tags, takeaways;
  std::optional<V2SaveEntities> entities;
  std::optional<std::vector<V2SaveResource>> resources;
  std::optional<V2SaveThumbnail> thumbnail;
  std::optional<Details> details;
  std::optional<V2SaveEnrichment> enrichment;
  bool operator==(const V2SaveFields&) const = default;

  nlohmann::json encode() const;
  // `save` is the save's document as last read (null when none).
  nlohmann::json encodeOver(const nlohmann::json& save) const;
  // Members this record does not hold are left unread.
  static V2SaveFields decode(const nlohmann::json& object, const coding::CodingPath& path);
};

}  // namespace mivo
