// Row records of the store library (mivo_server_store::store::ServerStore) and its error type.
//
// Times are double seconds since the Unix epoch with millisecond precision. Plain values: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_server_store::store {

using Json = nlohmann::json;

// The store library's failure. The message is complete at construction and reaches clients.
class ServerStoreError : public std::runtime_error {
 public:
  enum class Variant {
    Open,
    Sql,
    Io,
    Json,
    NotFound,
    StaleWrite,
    NotAnObject,
    MediaShaMismatch,
    MediaSizeMismatch,
    MediaState
  };

  static ServerStoreError open(std::string_view message);
  static ServerStoreError sql(std::string_view sqlite_message);
  static ServerStoreError io(std::string_view os_message);
  static ServerStoreError json(std::string_view message);
  static ServerStoreError not_found(std::string_view entity, std::string_view id);
  static ServerStoreError stale_write(std::string_view entity, std::string_view id, double incoming,
                                      double stored);
  static ServerStoreError not_an_object(std::string_view entity, std::string_view id);
  static ServerStoreError media_sha_mismatch(std::string_view id, std::string_view expected,
                                             std::string_view actual);
  static ServerStoreError media_size_mismatch(std::string_view id, std::uint64_t expected,
                                              std::uint64_t actual);
  static ServerStoreError media_state(std::string_view id, std::string_view status);
  // Nothing was uploaded for the object, or it was finalized already: not found.
  static ServerStoreError no_staged_upload(std::string_view id);

  Variant variant() const noexcept { return variant_; }

 private:
  ServerStoreError(Variant v, const std::string& message) : std::runtime_error(message), variant_(v) {}
  Variant variant_;
};

// One bookmark or custom-collection row.
struct DocumentRow {
  std::string id;
  Json document;
  double created_at = 0;
  double updated_at = 0;
  std::optional<double> deleted_at;
};

// One row of `records`.
struct RecordRow {
  std::string collection;
  std::string document_id;
  Json document;
  double created_at = 0;
  double updated_at = 0;
  std::optional<double> deleted_at;
};

struct DayDump {
  std::string day_key;
  std::string timezone;
  Json document;
  double created_at = 0;
  double updated_at = 0;
  std::optional<double> deleted_at;
  std::optional<double> archived_at;
};

struct DayDumpItem {
  std::string id;
  std::string day_key;
  std::string kind;
  Json document;
  std::optional<std::string> media_object_id;
  double created_at = 0;
  double updated_at = 0;
  std::optional<double> deleted_at;
};

struct DeviceRow {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> platform;
  std::string token_hash;
  std::optional<std::string> relay_token_hash;
  double created_at = 0;
  std::optional<double> last_seen_at;
  std::optional<double> revoked_at;
};

// A collection document's "version" as a signed 64-bit integer; anything else counts as 1.
std::int64_t collection_version(const Json& document);

struct CollectionItem {
  std::string collection_id;
  std::string bookmark_id;
  double position = 0;
  double created_at = 0;
  double updated_at = 0;
  std::optional<double> deleted_at;
};

enum class MediaStatus { Pending, Available, Deleted };
std::string_view media_status_text(MediaStatus s) noexcept;
// "available" and "deleted" exactly; every other text is Pending.
MediaStatus media_status_from_text(std::string_view text) noexcept;

struct MediaObject {
  std::string id;
  std::string role;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> sha256;
  MediaStatus status = MediaStatus::Pending;
  double created_at = 0;
  double updated_at = 0;
  std::optional<double> deleted_at;
};

struct MediaBlobRef {
  std::string id;
  std::string sha256;
  std::optional<std::uint64_t> size_bytes;
};

struct LiveCounts {
  std::uint64_t bookmarks = 0;
  std::uint64_t media_objects = 0;
};

struct BookmarkSearchOptions {
  std::optional<std::string> category;
  std::optional<std::string> type;
  std::optional<std::string> cursor;
  std::uint32_t limit = 0;
};

struct BookmarkSearchPage {
  std::vector<DocumentRow> rows;
  std::optional<std::string> next_cursor;
};

struct ChunkHit {
  std::int64_t chunk_id = 0;
  std::string bookmark_id;
  std::int64_t position = 0;
  std::string text;
  double score = 0;  // bm25, lower is better
};

struct VectorHit {
  std::int64_t chunk_id = 0;
  std::string bookmark_id;
  std::int64_t position = 0;
  std::string text;
  float score = 0;  // cosine similarity, higher is better
};

struct PendingChunk {
  std::int64_t id = 0;
  std::string bookmark_id;
  std::string text;
};

struct EmbeddingCounts {
  std::uint64_t embedded = 0;
  std::uint64_t pending = 0;
};

}  // namespace mivo_server_store::store
