// The store library: one SQLite/SQLCipher writer connection with the schema, a small pool of read-only
// connections, typed row operations with their transactions, the full-text and passage index, vector
// search and the media blob files.
//
// Thread safety: every method may be called from any thread. Each method that writes holds the store
// mutex for its whole run, so writes are serialised on the writer connection; bookmark saves that
// arrive together share one transaction, each returning once it is committed. Plain reads run on a
// read connection of the pool (the file is in WAL mode), beside each other and beside the writer; they
// see only committed transactions. A method that throws releases what it holds (and rolls back its
// transaction) first. Failures are ServerStoreError.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_server_store/clock.hpp"
#include "mivo_server_store/media_blobs.hpp"
#include "mivo_server_store/records.hpp"
#include "mivo_server_store/writes_in_flight.hpp"

struct sqlite3;

namespace mivo_server_store::store {

class Connection;  // RAII owner of the sqlite3 handle (src/)
struct VectorSet;  // the embeddings of one model, decoded (src/)

// One complete record document to write to (collection, document_id).
struct RecordPut {
  std::string collection;
  std::string document_id;
  Json document;
};
// Reads a live record inside a planned write.
using RecordReader = std::function<std::optional<RecordRow>(const std::string&, const std::string&)>;
// Given the live record read first (if any), the live record count of the counted collection and a
// reader, names the records to write.
using RecordPlanner = std::function<std::vector<RecordPut>(const std::optional<RecordRow>& current,
                                                           std::uint64_t count, const RecordReader& read)>;

class ReadPool;      // the read-only connections (src/)
class GroupCommit;   // writes that share one transaction (src/)
class RankedOrders;  // ranked orders of searches being paged (src/)

struct OpenOptions {
  // Read-only connections lent to reads; with none, every read runs on the writer connection.
  std::size_t read_connections = 4;
  // Opens one read connection to the database file with the store's key (default:
  // cipher::open_reader); throws ServerStoreError when it cannot. A connection that fails to open is
  // left out of the pool.
  std::function<sqlite3*(const std::filesystem::path&, const std::optional<std::string>&)> open_reader;
  // Each commit reaches the disk before it returns. False only for bulk loads that can start over:
  // a power loss may then lose the latest commits (the file stays sound).
  bool sync_each_commit = true;
  // The wall clock every stamp the store writes reads (default: the system clock).
  std::shared_ptr<const time::Clock> clock;
};

// One bookmark's stored JSON text, with whether that text already is its read form (the document
// with every read default present, as compact JSON).
struct BookmarkText {
  std::string id;
  std::string document;
  double created_at = 0;
  bool read_form = false;
};
// A stored document's text, read from the store's pages only when asked for.
class StoredText {
 public:
  // Appends the whole text to `out`, copied once, straight from the pages that hold it.
  virtual void append_to(std::string& out) const = 0;

 protected:
  ~StoredText() = default;
};
// A BookmarkText as the store holds it: valid only while the visit that gives it runs.
struct BookmarkTextView {
  std::string_view id;
  const StoredText& document;
  double created_at = 0;
  bool read_form = false;
};

// One search hit as stored text, with the JSON array of the members a snippet is cut from:
// previewText, details.searchableText, details.caption and details.longDescription (null when absent).
struct BookmarkSearchText {
  BookmarkText bookmark;
  std::string snippet_fields;
};

struct BookmarkTextSearchPage {
  std::vector<BookmarkSearchText> rows;
  std::optional<std::string> next_cursor;
};

class ServerStore {
 public:
  // Opens (creating) <dir>/store.sqlite and <dir>/media. With a key (64 hex characters) the database
  // is SQLCipher-encrypted; a plain file found there is converted in place first.
  static std::shared_ptr<ServerStore> open(const std::filesystem::path& dir,
                                           const std::optional<std::string>& key,
                                           const OpenOptions& options = {});
  ~ServerStore();
  ServerStore(const ServerStore&) = delete;
  ServerStore& operator=(const ServerStore&) = delete;

  const std::filesystem::path& database_path() const noexcept { return db_path_; }
  bool encrypted() const noexcept { return encrypted_; }
  const MediaBlobs& media() const noexcept { return media_; }
  // The clock the store was opened with; the server reads its time from it too.
  const std::shared_ptr<const time::Clock>& clock() const noexcept { return clock_; }

  // Writes an unencrypted copy of the live database to `dest` (which must not exist); returns its size.
  std::uint64_t write_snapshot(const std::filesystem::path& dest) const;

  // Devices, pairing codes, idempotency keys.
  DeviceRow put_device(const std::string& id, const std::optional<std::string>& name,
                       const std::optional<std::string>& platform, const std::string& token_hash,
                       double created_at, const std::optional<std::string>& relay_token_hash) const;
  std::vector<DeviceRow> devices() const;
  std::optional<DeviceRow> device_by_token_hash(const std::string& token_hash) const;
  void touch_device(const std::string& id, double time) const;
  bool revoke_device(const std::string& id, double time) const;
  void put_pairing_code(const std::string& code, double expires_at) const;
  bool redeem_pairing_code(const std::string& code, double now) const;
  std::uint64_t purge_expired_pairing_codes(double now) const;
  void remember_idempotent(const std::string& scope, const std::string& key,
                           const std::string& document_id) const;
  std::optional<std::string> idempotent_document_id(const std::string& scope, const std::string& key) const;

  // Bookmarks. put_bookmark with a remember = {scope, key} also records the idempotency key in the
  // same transaction.
  DocumentRow put_bookmark(const std::string& id, const Json& document,
                           const std::optional<std::pair<std::string, std::string>>& remember = {}) const;
  std::optional<DocumentRow> bookmark(const std::string& id) const;
  // Live bookmarks, newest first; `before` = (created_at, id) excludes that row and everything newer.
  std::vector<DocumentRow> recent_bookmarks(std::uint32_t limit, std::optional<double> before,
                                            const std::optional<std::string>& before_id = {}) const;
  DocumentRow delete_bookmark(const std::string& id) const;
  // The same rows as stored text, unparsed.
  std::optional<BookmarkText> bookmark_text(const std::string& id) const;
  std::vector<BookmarkText> recent_bookmark_texts(std::uint32_t limit, std::optional<double> before,
                                                  const std::optional<std::string>& before_id = {}) const;
  // The rows of recent_bookmark_texts handed to `visit` one at a time, unread into strings, until it
  // returns false; how many it was handed. `visit` runs on a read connection and must not call the
  // store.
  std::uint32_t visit_recent_bookmark_texts(std::uint32_t limit, std::optional<double> before,
                                            const std::optional<std::string>& before_id,
                                            const std::function<bool(const BookmarkTextView&)>& visit) const;
  // As visit_recent_bookmark_texts when a read connection is idle now; none, visiting nothing, when
  // the read would have to wait for one.
  std::optional<std::uint32_t> visit_recent_bookmark_texts_at_once(
      std::uint32_t limit, std::optional<double> before, const std::optional<std::string>& before_id,
      const std::function<bool(const BookmarkTextView&)>& visit) const;

  // Records.
  RecordRow put_record(const std::string& collection, const std::string& document_id,
                       const Json& document) const;
  std::optional<RecordRow> record(const std::string& collection, const std::string& document_id) const;
  std::vector<RecordRow> list_records(const std::string& collection, std::uint32_t limit,
                                      std::optional<double> before,
                                      const std::optional<std::string>& before_id = {}) const;
  RecordRow delete_record(const std::string& collection, const std::string& document_id) const;
  // Reads the live record (collection, document_id) and the number of live records of
  // `count_collection` (0 when empty), asks `plan` for the writes and makes them, all under the mutex
  // in one transaction: no other write falls between the reading and the writing. `plan` runs
  // under the mutex and must not call back into the store except through its reader.
  std::vector<RecordRow> put_records_planned(const std::string& collection, const std::string& document_id,
                                             const std::string& count_collection,
                                             const RecordPlanner& plan) const;

  // Read-modify-write of one live row: reads it, asks `change` for its new document (nothing leaves
  // it as it is) and writes that, all under the mutex in one transaction, so concurrent changes of
  // one row never lose each other's fields. Nothing when the row is not live. `change` runs under
  // the mutex and must not call back into the store.
  std::optional<RecordRow> update_record(
      const std::string& collection, const std::string& document_id,
      const std::function<std::optional<Json>(const RecordRow&)>& change) const;
  std::optional<DocumentRow> update_bookmark(
      const std::string& id, const std::function<std::optional<Json>(const DocumentRow&)>& change) const;
  // `change` gives the day's new timezone and document.
  std::optional<DayDump> update_day(
      const std::string& day_key,
      const std::function<std::optional<std::pair<std::string, Json>>(const DayDump&)>& change) const;
  // `change` gives the item's new kind, media object id and document.
  struct DayItemChange {
    std::string kind;
    std::optional<std::string> media_object_id;
    Json document;
  };
  std::optional<DayDumpItem> update_day_item(
      const std::string& id,
      const std::function<std::optional<DayItemChange>(const DayDumpItem&)>& change) const;

  // Day dumps.
  std::optional<DayDump> day(const std::string& day_key) const;
  std::vector<DayDump> recent_days(std::uint32_t limit, const std::optional<std::string>& before) const;
  DayDump ensure_day(const std::string& day_key, const std::string& timezone) const;
  DayDump put_day(const std::string& day_key, const std::string& timezone, const Json& document) const;
  DayDump delete_day(const std::string& day_key) const;
  std::optional<DayDumpItem> day_item(const std::string& id) const;
  std::vector<DayDumpItem> day_items(const std::string& day_key, std::uint32_t limit) const;
  DayDumpItem put_day_item(const std::string& day_key, const std::string& id, const std::string& kind,
                           const std::optional<std::string>& media_object_id, const Json& document,
                           const std::optional<std::pair<std::string, std::string>>& remember = {}) const;
  DayDumpItem delete_day_item(const std::string& id) const;

  // Search. Pages of full-text hits are cut after the last row shown (rank, creation time, id), those
  // of the substring fallback after its creation time and id, so a later page costs about one page;
  // an offset cursor is still read. The substring fallback asks a trigram index first, so a query
  // of three or more characters that matches nothing reads no document.
  BookmarkSearchPage search_bookmarks(const std::string& query, const BookmarkSearchOptions& options) const;
  // The same page as stored text, unparsed. With `at_once_steps`, the work of its statements decides
  // whether the next such search is tried at once (below): one that took more virtual-machine steps,
  // or longer than `at_once_time` (its pages had to be read and decrypted), is remembered as if it had
  // run out there, one that took no more is tried there again.
  BookmarkTextSearchPage search_bookmark_texts(
      const std::string& query, const BookmarkSearchOptions& options,
      std::optional<std::uint64_t> at_once_steps = std::nullopt,
      std::chrono::microseconds at_once_time = std::chrono::microseconds::max()) const;
  // search_bookmark_texts' page when a read connection is free to long reads now and the search's
  // statements end within about `steps` virtual-machine steps and `time` of starting; none otherwise
  // (the search is interrupted, or never waits for a connection), and then search_bookmark_texts gives
  // the page. Steps bound the work whatever the page cache holds, so a small search whose pages must
  // be read first still ends here. A search that ran out of its steps here lately (one of the few
  // searches the store remembers) is not tried again: none at once; one that ran out of time alone is
  // (the thread may have been held up). An event loop may call it: it holds its thread about `time` at
  // most.
  std::optional<BookmarkTextSearchPage> search_bookmark_texts_at_once(
      const std::string& query, const BookmarkSearchOptions& options, std::chrono::microseconds time,
      std::uint64_t steps = std::numeric_limits<std::uint64_t>::max()) const;
  // Bytes of the ranked orders kept for searches being paged, and the most they may take (0: every
  // page ranks its matches).
  std::size_t kept_search_order_bytes() const;
  void set_search_order_budget(std::size_t bytes) const;
  // The live bookmarks with these ids as stored text, in the order of `ids` (missing ones left out),
  // read in one statement.
  std::vector<BookmarkSearchText> bookmark_texts(const std::vector<std::string>& ids) const;
  std::vector<ChunkHit> search_chunks(const std::string& query, std::uint64_t limit,
                                      std::uint64_t per_bookmark) const;
  // Keeps the model's vectors in memory between calls (half precision), up to the budget below;
  // over it, every call reads the stored vectors.
  std::vector<VectorHit> vector_search(const std::string& model, const std::vector<float>& vector,
                                       std::uint64_t limit) const;
  static constexpr std::size_t kDefaultVectorCacheBudget = std::size_t{256} << 20;
  void set_vector_cache_budget(std::size_t bytes) { vector_cache_budget_.store(bytes); }

  // Change feeds.
  // Counts a write as under way until the returned Write ends (writes_in_flight.hpp). A write that
  // reads the clock for a stamp before it takes the store mutex begins one before that read and ends
  // it once the write returned (the store's own such writes do; so must a caller that stamps the
  // document it hands in). One that stamps under the mutex needs none: the feeds read under it.
  [[nodiscard]] WritesInFlight::Write begin_write() const { return writes_.begin(); }
  // The latest position a change feed that starts its reads now may hand out (milliseconds).
  std::int64_t feed_horizon() const { return writes_.horizon(); }
  std::vector<DocumentRow> bookmarks_changed_since(double since, std::uint32_t limit) const;
  std::vector<DayDump> days_changed_since(double since, std::uint32_t limit) const;
  std::vector<DayDumpItem> day_items_changed_since(double since, std::uint32_t limit) const;
  std::vector<RecordRow> records_changed_since(double since, std::uint32_t limit) const;
  std::vector<DocumentRow> custom_collections_changed_since(double since, std::uint32_t limit) const;
  std::vector<CollectionItem> collection_items_changed_since(double since, std::uint32_t limit) const;
  std::vector<MediaObject> media_objects_changed_since(double since, std::uint32_t limit) const;
  LiveCounts live_counts() const;

  // Embeddings and index.
  // Passages of live bookmarks without a vector of `model` after `after_id`, ascending id; the
  // id range keeps a walk over a large library linear.
  std::vector<PendingChunk> pending_chunk_embeddings(const std::string& model, std::int64_t after_id,
                                                     std::int64_t limit) const;
  std::uint64_t put_chunk_embeddings(
      const std::string& model, std::uint64_t dim,
      const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings) const;
  EmbeddingCounts embedding_counts(const std::string& model) const;
  std::uint64_t refresh_embedding_status(const std::string& model) const;
  std::uint64_t reindex_all() const;
  // Rebuilds the full-text rows when they disagree with the live bookmarks (run it on a restored copy,
  // whose implicit rowids the export may have renumbered); returns whether it rebuilt.
  bool verify_index() const;

  // Custom collections.
  DocumentRow put_custom_collection(const std::string& id, const Json& document) const;
  // The live collection `key` already names, else `document` written under `id` and the key pointed
  // at it, in one transaction.
  DocumentRow put_custom_collection_once(const std::string& id, const Json& document,
                                         const std::optional<std::pair<std::string, std::string>>& key) const;
  std::optional<DocumentRow> custom_collection(const std::string& id) const;
  // The live collections newest first (created time, then id, descending), at most `limit`; with
  // `before`, only those after the collection created then (and with `before_id`, after that id).
  std::vector<DocumentRow> custom_collections(
      std::uint32_t limit, std::optional<double> before = std::nullopt,
      const std::optional<std::string>& before_id = std::nullopt) const;
  DocumentRow delete_custom_collection(const std::string& id) const;
  // The live members in position order, at most `limit` of them from the `offset`th on.
  std::vector<CollectionItem> collection_items(const std::string& collection_id, std::uint32_t limit,
                                               std::uint32_t offset = 0) const;
  std::vector<CollectionItem> add_collection_items(const std::string& collection_id,
                                                   const std::vector<std::string>& bookmark_ids) const;

  struct CollectionAddResult {
    DocumentRow collection;
    std::vector<CollectionItem> added;
    std::vector<std::string> changed;
  };
  enum class AddOutcome { Added, CollectionMissing, VersionMismatch };
  // Version check, member upserts and the collection's version/itemCount bump in one transaction.
  std::pair<AddOutcome, std::optional<CollectionAddResult>> add_collection_items_versioned(
      const std::string& collection_id, const std::vector<std::string>& bookmark_ids,
      std::optional<std::uint64_t> expected_version, const std::string& now_text) const;

  // Media.
  std::pair<std::string, std::filesystem::path> begin_upload(const std::string& id, const std::string& role,
                                                             const std::optional<std::string>& mime,
                                                             const std::optional<std::uint64_t>& size,
                                                             const std::optional<std::string>& sha256) const;
  std::optional<MediaObject> media_object(const std::string& id) const;
  std::optional<MediaObject> media_object_including_deleted(const std::string& id) const;
  // Moves a finished upload file into place as the staged upload of `id`. With `digest` (its SHA-256
  // and size, computed while it arrived) finalize_upload takes that digest instead of reading the
  // file again, for as long as the staged file is the very file it was computed for. Returns the
  // failure of the move.
  [[nodiscard]] std::error_code stage_upload(
      const std::string& id, const std::filesystem::path& file,
      const std::optional<std::pair<std::string, std::uint64_t>>& digest) const;
  // Forgets the digest of the staged upload of `id` (its file is about to be written anew).
  void forget_staged_digest(const std::string& id) const;
  MediaObject finalize_upload(const std::string& id) const;
  MediaObject delete_media(const std::string& id) const;
  std::filesystem::path read_path(const std::string& id) const;
  std::filesystem::path staging_path(const std::string& id) const { return media_.staging_path(id); }
  std::filesystem::path blob_path(const std::string& content_key) const {
    return media_.blob_path(content_key);
  }
  std::vector<MediaBlobRef> live_media_blobs() const;

  // Idempotent and batch writes. Each runs its key lookups, writes and key records in one transaction:
  // concurrent first uses of one key write once, and a failure stores nothing. A key whose document is
  // no longer live is taken over by the new write. The callbacks run under the store mutex and must not
  // call the store.
  using IdempotencyKey = std::pair<std::string, std::string>;  // {scope, key}

  // The live record the key names; else `build` (given the live record of `document_id`, if any)
  // makes the document stored under `document_id`.
  RecordRow put_record_once(const std::string& collection, const std::string& document_id,
                            const std::optional<IdempotencyKey>& key,
                            const std::function<Json(const std::optional<RecordRow>&)>& build) const;

  struct DayItemWrite {
    std::string id;
    std::string kind;
    std::optional<std::string> media_object_id;
    Json document;
    std::optional<IdempotencyKey> key;
  };
  struct DayItemsWritten {
    DayDump day;
    std::vector<DayDumpItem> items;  // one per write: the stored item, or the live item its key named
  };
  // Ensures the day (created with `timezone`, or revived), stores the document `complete_day` gives
  // for it when that is not nullopt, then stores each item in order. The clock is read once: the
  // day is created or revived at `now`, the instant `complete_day` is given.
  DayItemsWritten put_day_items(
      const std::string& day_key, const std::string& timezone,
      const std::function<std::optional<Json>(const DayDump&, double now)>& complete_day,
      const std::vector<DayItemWrite>& items) const;

  // Bookmark creation under an idempotency key (scope, key), in one transaction: when the key names a
  // live bookmark, that row and true; otherwise `make()` gives (id, document), which is written with
  // the key bound to it (replacing a binding to a bookmark no longer live), and false.
  std::pair<DocumentRow, bool> put_bookmark_once(
      const std::pair<std::string, std::string>& key,
      const std::function<std::pair<std::string, Json>()>& make) const;
  // Reads the live bookmark and writes `change(row)` in its place, in one transaction; nothing when no
  // live bookmark has the id. `change` runs under the store lock and must not call the store.
  std::optional<DocumentRow> modify_bookmark(const std::string& id,
                                             const std::function<Json(const DocumentRow&)>& change) const;

 private:
  ServerStore(std::unique_ptr<Connection> conn, std::unique_ptr<ReadPool> readers, MediaBlobs media,
              std::filesystem::path db_path, bool encrypted, std::shared_ptr<const time::Clock> clock);
  // Runs f(Connection&) on a read connection (src/read_pool.hpp).
  template <class F>
  auto read(F&& f) const;
  // The same for a long read (a full-text search): never takes the last free read connection.
  template <class F>
  auto long_read(F&& f) const;
  // f's value when a read connection is idle now, none (without waiting) otherwise.
  template <class F>
  auto read_at_once(F&& f) const;
  // The same in the lane of long reads.
  template <class F>
  auto long_read_at_once(F&& f) const;

  // The writer connection, for GroupCommit::run(), which uses it only under mutex_ (the analysis
  // cannot see that lock taken inside run()).
  Connection& writer_for_group_commit() const NO_THREAD_SAFETY_ANALYSIS { return *conn_; }

  mutable mivo_base::Mutex mutex_;
  // The writer connection; the pointer is set once at opening.
  const std::unique_ptr<Connection> conn_ PT_GUARDED_BY(mutex_);
  // The next three are set once at opening and each locks itself.
  const std::unique_ptr<ReadPool> readers_;
  // Bookmark saves arriving together share a transaction (and its sync) on conn_.
  const std::unique_ptr<GroupCommit> group_commit_;
  // The whole ranked order of searches being paged, for the state of the store each was read from.
  const std::unique_ptr<RankedOrders> ranked_orders_;
  // Bumped by every write that changes passages, embeddings or which bookmarks are live;
  // the decoded vectors are reused while it stays the same.
  mutable std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
  mutable std::unique_ptr<VectorSet> vectors_ GUARDED_BY(mutex_);
  std::atomic<std::size_t> vector_cache_budget_{kDefaultVectorCacheBudget};
  // Serialises media file moves with the row changes that decide them (finalize vs delete).
  mutable mivo_base::Mutex media_mutex_;
  struct StagedDigest {
    std::string sha256;
    std::uint64_t size = 0;
    FileIdentity file;
  };
  // Digests of staged uploads computed while they arrived, by media id.
  mutable std::unordered_map<std::string, StagedDigest> staged_digests_ GUARDED_BY(media_mutex_);
  MediaBlobs media_;
  std::filesystem::path db_path_;
  bool encrypted_;
  const std::shared_ptr<const time::Clock> clock_;
  // The writes under way, read by the change feed; it locks itself.
  mutable WritesInFlight writes_;
};

}  // namespace mivo_server_store::store
