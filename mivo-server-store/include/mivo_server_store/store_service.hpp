// StoreService: the daemon's only way to its storage, 58 operations in their declared order.
//
// Every operation returns its result or throws StoreServiceError; nothing else escapes. Implementations are
// shared (std::shared_ptr<const StoreService>) and every operation may be called from many threads at
// once; the one implementation, mivo_server_store::sqlite::SqliteStore, serialises its writes on one
// connection and runs reads on a pool of read connections beside them.
// Operations block: the server runs them on its blocking pool, never on an I/O thread; only those
// named "at_once" never wait, and may run there.
// Times at this interface are whole milliseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server_store/media_blob_file.hpp"
#include "mivo_server_store/records.hpp"
#include "mivo_server_store/store_service_error.hpp"

namespace mivo_server_store::service {

using Json = nlohmann::json;

struct ListOptions {
  std::optional<std::string> cursor;
  std::uint64_t limit = 50;
  std::map<std::string, std::string> filters;
};

struct Page {
  std::vector<Json> items;
  std::optional<std::string> next_cursor;
};

// Documents as compact JSON text, each in its read form: the stored document with every read default
// present (mivo_server_store::shaping::ensure_preview_defaults), invalid UTF-8 replaced.
struct TextPage {
  std::vector<std::string> items;
  std::optional<std::string> next_cursor;
};

struct Device {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> platform;
  std::string token_hash;
  std::optional<std::string> relay_token_hash;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_seen_at;
  std::optional<std::int64_t> revoked_at;

  // The API form: id, name, platform, createdAt, lastSeenAt, revokedAt, revoked, relayTokenHash.
  // The token hash is never part of it.
  Json to_json() const;
};

struct NewDevice {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> platform;
  std::string token_hash;
  std::optional<std::string> relay_token_hash;
  std::int64_t created_at = 0;
};

// Sync response keys: "bookmarks", "days", "items", "records", "customCollections",
// "customCollectionItems", "mediaObjects", "nextSince".
struct ChangeSet {
  std::vector<Json> bookmarks;
  std::vector<Json> days;
  std::vector<Json> day_items;
  std::vector<Json> records;
  std::vector<Json> custom_collections;
  std::vector<Json> collection_items;
  std::vector<Json> media_objects;
  std::int64_t next_since = 0;
};

using MediaStatus = mivo_server_store::store::MediaStatus;

struct NewMediaObject {
  std::string mime_type;
  std::string visibility;
  std::optional<std::string> bookmark_id;
  std::optional<std::string> role;
  std::optional<std::string> client_request_id;  // not used by the store
  std::uint64_t size_bytes = 0;
};

struct MediaFinalizeInput {
  std::optional<std::string> bookmark_id;
  std::optional<std::string> slot;
  std::optional<Json> client_metadata;
};

struct MediaObjectRecord {
  std::string id;
  MediaStatus status = MediaStatus::Pending;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::string visibility;
  std::optional<std::string> bookmark_id;
  std::optional<std::string> slot;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint64_t> duration_ms;
  std::string created_at;  // ISO-8601 UTC with milliseconds
  std::string updated_at;
};

enum class SearchMode { Lexical, Semantic, Hybrid };
// Absent: Hybrid; trimmed "fts"/"lexical"/"keyword": Lexical; "vector"/"semantic": Semantic;
// anything else: Hybrid.
SearchMode parse_search_mode(const std::optional<std::string_view>& text);

struct QueryEmbedding {
  std::string model;
  std::vector<float> vector;
};

struct SearchRequest {
  std::string query;
  std::optional<std::string> cursor;
  std::optional<std::string> category;
  std::optional<std::string> type;
  std::optional<QueryEmbedding> embedding;
  std::uint64_t limit = 20;
  SearchMode mode = SearchMode::Hybrid;
  // search_texts asks it for the query's embedding only when the search needs one and `embedding`
  // is absent (a hybrid first page with fewer than 3 full-text hits, or a semantic search); when it
  // gives none the search is lexical.
  std::function<std::optional<QueryEmbedding>()> embed_query;
};

struct SearchPage {
  std::vector<Json> items;
  std::optional<std::string> next_cursor;
};

// One search hit: the bookmark's read form as compact JSON, and the members a snippet is cut from
// ({"previewText": ..., "details": {"searchableText", "caption", "longDescription"}}).
struct SearchHitText {
  std::string document;
  Json snippet_source;
};

// The SHA-256 (64 lowercase hex characters) and size of an upload, computed while it arrived.
struct SpoolDigest {
  std::string sha256;
  std::uint64_t size = 0;
};

struct SearchTextPage {
  std::vector<SearchHitText> items;
  std::optional<std::string> next_cursor;
};

struct ContextPassage {
  Json document;
  std::vector<std::string> passages;  // at most 3
};

// One record of a planned write: the collection and the document as upsert_record takes it.
struct RecordWrite {
  std::string collection;
  Json document;
};
// Given the live record read first (absent when none) and the live record count of the counted
// collection, names the records to upsert.
using RecordPlanner =
    std::function<std::vector<RecordWrite>(const std::optional<Json>& current, std::uint64_t count)>;
// A creation's stored document, and whether an earlier creation with the same key supplied it.
struct CreatedBookmark {
  Json document;
  bool replayed = false;
};

using PendingChunk = mivo_server_store::store::PendingChunk;
using EmbeddingCounts = mivo_server_store::store::EmbeddingCounts;
using Bytes = std::vector<std::uint8_t>;

class StoreService {
 public:
  virtual ~StoreService() = default;

  // bookmarks
  virtual Page list_bookmarks(const ListOptions& options) const = 0;
  virtual std::optional<Json> get_bookmark(const std::string& id) const = 0;
  virtual Json create_bookmark(const Json& document,
                               const std::optional<std::string>& idempotency_key) const = 0;
  virtual std::optional<Json> update_bookmark(const std::string& id, const Json& patch) const = 0;
  virtual bool delete_bookmark(const std::string& id) const = 0;
  virtual Page recent_bookmarks(const ListOptions& options) const = 0;
  // Pages through list_bookmarks (pages of at most 200) until `max` documents are collected.
  virtual std::vector<Json> all_bookmarks(std::uint64_t max) const;

  // day dumps
  virtual Page list_days(const ListOptions& options) const = 0;
  virtual std::optional<Json> get_day(const std::string& day_key) const = 0;
  virtual Json ensure_day(const std::string& day_key, const std::string& timezone) const = 0;
  virtual std::optional<Json> update_day(const std::string& day_key, const Json& patch) const = 0;
  virtual bool delete_day(const std::string& day_key) const = 0;
  virtual std::vector<Json> list_day_items(const std::string& day_key) const = 0;
  virtual Json create_day_item(const std::string& day_key, const Json& document,
                               const std::optional<std::string>& idempotency_key) const = 0;
  virtual std::optional<Json> update_day_item(const std::string& day_key, const std::string& item_id,
                                              const Json& patch) const = 0;
  virtual bool delete_day_item(const std::string& day_key, const std::string& item_id) const = 0;

  // records
  virtual Page list_records(const std::string& collection, const ListOptions& options) const = 0;
  virtual Json upsert_record(const std::string& collection, const Json& document) const = 0;
  // A patch member "ifUpdatedAt" (ISO 8601, never stored) is a precondition: when the live
  // record's updatedAt differs from it the patch is refused with a Conflict.
  virtual std::optional<Json> update_record(const std::string& collection, const std::string& document_id,
                                            const Json& patch) const = 0;
  virtual bool delete_record(const std::string& collection, const std::string& document_id) const = 0;

  // custom collections
  virtual std::vector<Json> list_custom_collections(const ListOptions& options) const = 0;
  // A repeated idempotency key gives the collection its first use created.
  virtual Json create_custom_collection(const Json& document,
                                        const std::optional<std::string>& idempotency_key) const = 0;
  virtual std::optional<Json> delete_custom_collection(const std::string& id) const = 0;
  virtual std::vector<Json> list_custom_collection_items(const std::string& collection_id,
                                                         const ListOptions& options) const = 0;
  virtual Json add_custom_collection_items(const std::string& collection_id,
                                           const std::vector<std::string>& bookmark_ids,
                                           std::optional<std::uint64_t> expected_version) const = 0;

  // change feed
  virtual ChangeSet changes_since(std::int64_t since_ms, std::uint64_t limit) const = 0;

  // media
  virtual MediaObjectRecord create_media_object(const NewMediaObject& input) const = 0;
  virtual std::optional<MediaObjectRecord> get_media_object(const std::string& id) const = 0;
  virtual void write_media_blob(const std::string& id, const Bytes& bytes) const = 0;
  virtual std::optional<Bytes> read_media_blob(const std::string& id) const = 0;
  virtual MediaObjectRecord finalize_media_object(const std::string& id,
                                                  const MediaFinalizeInput& input) const = 0;
  virtual bool delete_media_object(const std::string& id) const = 0;

  // search, Ask retrieval, embeddings
  virtual SearchPage search(const SearchRequest& request) const = 0;
  // search() with each hit in its read form (`now` fills missing times), as list_bookmark_texts.
  virtual SearchTextPage search_texts(const SearchRequest& request, const std::string& now) const;
  // search_texts' page when it is one short full-text read that need not wait: the search needs no
  // query vector (lexical; a hybrid later page, one with 3 hits or more, or one without embed_query),
  // a read connection is free now, and the statements end within a fraction of a millisecond. None
  // otherwise (a longer search is interrupted there): then run search_texts on a pool. An event loop
  // may call it.
  virtual std::optional<SearchTextPage> search_texts_at_once(const SearchRequest& request,
                                                             const std::string& now) const;
  virtual std::vector<ContextPassage> retrieve_context(const std::string& question) const = 0;
  // Passages without a vector of `model` after `after_id`, ascending id.
  virtual std::vector<PendingChunk> pending_chunk_embeddings(const std::string& model, std::int64_t after_id,
                                                             std::uint64_t limit) const = 0;
  virtual std::uint64_t put_chunk_embeddings(
      const std::string& model, std::uint64_t dim,
      const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings) const = 0;
  virtual EmbeddingCounts embedding_counts(const std::string& model) const = 0;
  virtual std::uint64_t refresh_embedding_status(const std::string& model) const = 0;
  virtual std::vector<ContextPassage> retrieve_context_with(
      const std::string& question, const std::optional<QueryEmbedding>& embedding) const = 0;

  // pairing and devices
  virtual void put_pairing_code(const std::string& code, std::int64_t expires_at_ms) const = 0;
  virtual bool redeem_pairing_code(const std::string& code, std::int64_t now_ms) const = 0;
  virtual Device create_device(const NewDevice& device) const = 0;
  virtual std::optional<Device> device_for_token_hash(const std::string& token_hash) const = 0;
  virtual std::vector<Device> list_devices() const = 0;
  virtual bool revoke_device(const std::string& device_id, std::int64_t time_ms) const = 0;
  virtual void touch_device(const std::string& device_id, std::int64_t time_ms) const = 0;

  // local profile
  virtual Json local_profile() const = 0;
  virtual Json put_local_profile(const Json& document) const = 0;
  // Reads the profile (the default one when none is stored), writes `change` of it as
  // put_local_profile would, in one transaction. `change` runs under the store's lock: it must not
  // call the store.
  virtual Json modify_local_profile(const std::function<Json(Json)>& change) const = 0;

  // idempotent creations, each one transaction (so concurrent first uses of one key write once)
  // upsert_record honouring a key scoped to the collection: a repeated key answers the record its first
  // use wrote while that record is live.
  virtual Json upsert_record_once(const std::string& collection, const Json& document,
                                  const std::optional<std::string>& idempotency_key) const = 0;
  // Ensures the day with `timezone`, then creates every item in order, all or nothing. Element i is
  // keyed "<key>#<i>" (day scope), so a replay finds each element it stored. Answers the items stored
  // (or found by their keys), in order.
  virtual std::vector<Json> create_day_items(const std::string& day_key, const std::string& timezone,
                                             const std::vector<Json>& documents,
                                             const std::optional<std::string>& idempotency_key) const = 0;

  // planned record writes
  // Reads the live record (collection, document_id) and the live record count of `count_collection`
  // (0 when it is empty), hands both to `plan` and upserts every record it names, as upsert_record
  // would, in one transaction: no other write falls between the reading and the writing. The
  // planner runs under the store's lock and must not call the store. Gives the stored records in the
  // planner's order; each write must name a different record.
  virtual std::vector<Json> upsert_records_planned(const std::string& collection,
                                                   const std::string& document_id,
                                                   const std::string& count_collection,
                                                   const RecordPlanner& plan) const = 0;

  // streamed media uploads
  // A fresh file path for an upload in progress, on the file system of the staged uploads.
  virtual std::filesystem::path new_upload_spool() const;
  // Makes the finished spool file the staged upload of `id`, with the checks and refusals of
  // write_media_blob; the spool file is gone afterwards when this succeeds. `digest`: the file's
  // SHA-256 and size as computed while it arrived, so finalizing need not read it again.
  virtual void stage_media_file(const std::string& id, const std::filesystem::path& spool,
                                const std::optional<SpoolDigest>& digest) const;

  // bookmarks, atomic forms
  // create_bookmark with the key lookup, the write and the key's binding in one transaction; a key
  // whose bookmark is no longer live is bound to the new one.
  virtual CreatedBookmark create_bookmark_once(const Json& document,
                                               const std::optional<std::string>& idempotency_key) const = 0;
  // update_bookmark with the patch computed from the stored document, read and write in one
  // transaction. `make_patch` runs under the store's lock: it must not call the store.
  virtual std::optional<Json> modify_bookmark(const std::string& id,
                                              const std::function<Json(const Json&)>& make_patch) const = 0;

  // bookmarks as read-form text, for answers that splice the documents in unparsed
  // list_bookmarks and get_bookmark with each document in its read form; a missing default gets
  // `now` where it is a time.
  virtual TextPage list_bookmark_texts(const ListOptions& options, const std::string& now) const;
  // list_bookmark_texts written straight into an answer: the page's texts appended to `out`, comma
  // separated, and the page's next cursor returned.
  virtual std::optional<std::string> append_bookmark_texts(const ListOptions& options, const std::string& now,
                                                           std::string& out) const;
  // append_bookmark_texts for a page that is one short read which can start at once: it never waits
  // for a read connection, so an event loop may call it. Gives the page's next cursor (`page`), or
  // `ran` false, `out` unchanged, when the page is not that (a filter, a busy store): then run
  // append_bookmark_texts on the blocking pool.
  struct AppendedPage {
    bool ran = false;
    std::optional<std::string> page;
  };
  virtual AppendedPage append_bookmark_texts_at_once(const ListOptions& options, const std::string& now,
                                                     std::string& out) const;
  virtual std::optional<std::string> bookmark_text(const std::string& id, const std::string& now) const;

  // streamed media reads
  // The blob of an available object opened for reading, as read_media_blob would give it; none
  // where read_media_blob gives none.
  virtual std::optional<MediaBlobFile> open_media_blob(const std::string& id) const = 0;
};

}  // namespace mivo_server_store::service
