// SqliteStore: the server's only way to its storage, over the store library. Shapes JSON documents,
// pages lists, applies idempotency keys, fuses search results and turns ServerStoreError into
// StoreServiceError.
//
// Every operation returns its result or throws StoreServiceError; nothing else escapes. It holds only a
// shared reference to the store library and is shared (std::shared_ptr<const SqliteStore>); every
// operation may be called from many threads at once: writes are serialised on one connection, reads run
// on a pool of read connections beside them. Operations block: the server runs them on its blocking
// pool, never on an I/O thread; only those named "at_once" never wait, and may run there. Times taken
// or given as integers are whole milliseconds since the Unix epoch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mivo_server_store/library.hpp"
#include "mivo_server_store/store_service.hpp"

namespace mivo_server_store::sqlite {

using service::Json;

class SqliteStore {
 public:
  // The work a search run at once may do on its caller's thread before it is left to search_texts: a
  // save-number search takes under a thousand steps, a broad one hundreds of thousands; the time bounds
  // one whose few steps read many pages.
  static constexpr std::uint64_t kAtOnceSearchSteps = 1024;
  static constexpr std::chrono::microseconds kAtOnceSearchBudget{1000};

  explicit SqliteStore(std::shared_ptr<mivo_server_store::store::ServerStore> library,
                       std::chrono::microseconds at_once_search_budget = kAtOnceSearchBudget,
                       std::uint64_t at_once_search_steps = kAtOnceSearchSteps)
      : store_(std::move(library)),
        at_once_search_budget_(at_once_search_budget),
        at_once_search_steps_(at_once_search_steps) {}

  const std::shared_ptr<mivo_server_store::store::ServerStore>& library() const noexcept { return store_; }

  // bookmarks
  service::Page list_bookmarks(const service::ListOptions& options) const;
  std::optional<Json> get_bookmark(const std::string& id) const;
  Json create_bookmark(const Json& document, const std::optional<std::string>& idempotency_key) const;
  std::optional<Json> update_bookmark(const std::string& id, const Json& patch) const;
  bool delete_bookmark(const std::string& id) const;
  service::Page recent_bookmarks(const service::ListOptions& options) const;
  // Pages through list_bookmarks (pages of at most 200) until `max` documents are collected.
  std::vector<Json> all_bookmarks(std::uint64_t max) const;
  // The documents all_bookmarks collects, newest first, handed to `visit` one at a time: only one
  // page of them is held at once. Returns how many were visited.
  std::uint64_t visit_bookmarks(std::uint64_t max, const std::function<void(Json&&)>& visit) const;

  // day dumps
  service::Page list_days(const service::ListOptions& options) const;
  std::optional<Json> get_day(const std::string& day_key) const;
  Json ensure_day(const std::string& day_key, const std::string& timezone) const;
  std::optional<Json> update_day(const std::string& day_key, const Json& patch) const;
  bool delete_day(const std::string& day_key) const;
  std::vector<Json> list_day_items(const std::string& day_key) const;
  Json create_day_item(const std::string& day_key, const Json& document,
                       const std::optional<std::string>& idempotency_key) const;
  std::optional<Json> update_day_item(const std::string& day_key, const std::string& item_id,
                                      const Json& patch) const;
  bool delete_day_item(const std::string& day_key, const std::string& item_id) const;

  // records
  service::Page list_records(const std::string& collection, const service::ListOptions& options) const;
  Json upsert_record(const std::string& collection, const Json& document) const;
  // A patch member "ifUpdatedAt" (ISO 8601, never stored) is a precondition: when the live
  // record's updatedAt differs from it the patch is refused with a Conflict.
  std::optional<Json> update_record(const std::string& collection, const std::string& document_id,
                                    const Json& patch) const;
  bool delete_record(const std::string& collection, const std::string& document_id) const;

  // custom collections
  service::Page list_custom_collections(const service::ListOptions& options) const;
  // A repeated idempotency key gives the collection its first use created.
  Json create_custom_collection(const Json& document,
                                const std::optional<std::string>& idempotency_key) const;
  std::optional<Json> delete_custom_collection(const std::string& id) const;
  // A page of the collection's members in position order; its cursor names where the next starts.
  service::Page list_custom_collection_items(const std::string& collection_id,
                                             const service::ListOptions& options) const;
  Json add_custom_collection_items(const std::string& collection_id,
                                   const std::vector<std::string>& bookmark_ids,
                                   std::optional<std::uint64_t> expected_version) const;

  // change feed
  service::ChangeSet changes_since(std::int64_t since_ms, std::uint64_t limit) const;

  // media
  service::MediaObjectRecord create_media_object(const service::NewMediaObject& input) const;
  std::optional<service::MediaObjectRecord> get_media_object(const std::string& id) const;
  void write_media_blob(const std::string& id, const service::Bytes& bytes) const;
  std::optional<service::Bytes> read_media_blob(const std::string& id) const;
  service::MediaObjectRecord finalize_media_object(const std::string& id,
                                                   const service::MediaFinalizeInput& input) const;
  bool delete_media_object(const std::string& id) const;

  // search, Ask retrieval, embeddings
  service::SearchPage search(const service::SearchRequest& request) const;
  // search() with each hit in its read form (`now` fills missing times), as list_bookmark_texts.
  service::SearchTextPage search_texts(const service::SearchRequest& request, const std::string& now) const;
  // search_texts' page when it is one short full-text read that need not wait: the search needs no
  // query vector (lexical; a hybrid later page, one with 3 hits or more, or one without embed_query),
  // a read connection is free now, and the statements end within a fraction of a millisecond. None
  // otherwise (a longer search is interrupted there): then run search_texts on a pool. An event loop
  // may call it.
  std::optional<service::SearchTextPage> search_texts_at_once(const service::SearchRequest& request,
                                                              const std::string& now) const;
  std::vector<service::ContextPassage> retrieve_context(const std::string& question) const;
  // Passages without a vector of `model` after `after_id`, ascending id.
  std::vector<service::PendingChunk> pending_chunk_embeddings(const std::string& model, std::int64_t after_id,
                                                              std::uint64_t limit) const;
  std::uint64_t put_chunk_embeddings(
      const std::string& model, std::uint64_t dim,
      const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings) const;
  service::EmbeddingCounts embedding_counts(const std::string& model) const;
  std::uint64_t refresh_embedding_status(const std::string& model) const;
  std::vector<service::ContextPassage> retrieve_context_with(
      const std::string& question, const std::optional<service::QueryEmbedding>& embedding) const;

  // pairing and devices
  void put_pairing_code(const std::string& code, std::int64_t expires_at_ms) const;
  bool redeem_pairing_code(const std::string& code, std::int64_t now_ms) const;
  service::Device create_device(const service::NewDevice& device) const;
  std::optional<service::Device> device_for_token_hash(const std::string& token_hash) const;
  std::vector<service::Device> list_devices() const;
  bool revoke_device(const std::string& device_id, std::int64_t time_ms) const;
  void touch_device(const std::string& device_id, std::int64_t time_ms) const;

  // local profile
  Json local_profile() const;
  Json put_local_profile(const Json& document) const;
  // Reads the profile (the default one when none is stored), writes `change` of it as
  // put_local_profile would, in one transaction. `change` runs under the store's lock: it must not
  // call the store.
  Json modify_local_profile(const std::function<Json(Json)>& change) const;

  // idempotent creations, each one transaction (so concurrent first uses of one key write once)
  // upsert_record honouring a key scoped to the collection: a repeated key answers the record its first
  // use wrote while that record is live.
  Json upsert_record_once(const std::string& collection, const Json& document,
                          const std::optional<std::string>& idempotency_key) const;
  // Ensures the day with `timezone`, then creates every item in order, all or nothing. Element i is
  // keyed "<key>#<i>" (day scope), so a replay finds each element it stored. Answers the items stored
  // (or found by their keys), in order.
  std::vector<Json> create_day_items(const std::string& day_key, const std::string& timezone,
                                     const std::vector<Json>& documents,
                                     const std::optional<std::string>& idempotency_key) const;

  // planned record writes
  // Reads the live record (collection, document_id) and the live record count of `count_collection`
  // (0 when it is empty), hands both to `plan` and upserts every record it names, as upsert_record
  // would, in one transaction: no other write falls between the reading and the writing. The
  // planner runs under the store's lock and must not call the store. Gives the stored records in the
  // planner's order; each write must name a different record.
  std::vector<Json> upsert_records_planned(const std::string& collection, const std::string& document_id,
                                           const std::string& count_collection,
                                           const service::RecordPlanner& plan) const;

  // streamed media uploads
  // A fresh file path for an upload in progress, on the file system of the staged uploads.
  std::filesystem::path new_upload_spool() const;
  // Makes the finished spool file the staged upload of `id`, with the checks and refusals of
  // write_media_blob; the spool file is gone afterwards when this succeeds. `digest`: the file's
  // SHA-256 and size as computed while it arrived, so finalizing need not read it again.
  void stage_media_file(const std::string& id, const std::filesystem::path& spool,
                        const std::optional<service::SpoolDigest>& digest) const;

  // bookmarks, atomic forms
  // create_bookmark with the key lookup, the write and the key's binding in one transaction; a key
  // whose bookmark is no longer live is bound to the new one.
  service::CreatedBookmark create_bookmark_once(const Json& document,
                                                const std::optional<std::string>& idempotency_key) const;
  // update_bookmark with the patch computed from the stored document, read and write in one
  // transaction. `make_patch` runs under the store's lock: it must not call the store.
  std::optional<Json> modify_bookmark(const std::string& id,
                                      const std::function<Json(const Json&)>& make_patch) const;

  // bookmarks as read-form text, for answers that splice the documents in unparsed
  // list_bookmarks and get_bookmark with each document in its read form; a missing default gets
  // `now` where it is a time.
  service::TextPage list_bookmark_texts(const service::ListOptions& options, const std::string& now) const;
  // list_bookmark_texts written straight into an answer: the page's texts appended to `out`, comma
  // separated, and the page's next cursor returned.
  std::optional<std::string> append_bookmark_texts(const service::ListOptions& options,
                                                   const std::string& now, std::string& out) const;
  // append_bookmark_texts for a page that is one short read which can start at once: it never waits
  // for a read connection, so an event loop may call it. Gives the page's next cursor (`page`), or
  // `ran` false, `out` unchanged, when the page is not that (a filter, a busy store): then run
  // append_bookmark_texts on the blocking pool.
  service::AppendedPage append_bookmark_texts_at_once(const service::ListOptions& options,
                                                      const std::string& now, std::string& out) const;
  std::optional<std::string> bookmark_text(const std::string& id, const std::string& now) const;

  // streamed media reads
  // The blob of an available object opened for reading, as read_media_blob would give it; none
  // where read_media_blob gives none.
  std::optional<service::MediaBlobFile> open_media_blob(const std::string& id) const;

  // The clock the store reads its time from.
  const time::Clock& clock() const noexcept { return *store_->clock(); }

 private:
  // append_bookmark_texts; `at_once`: only when it is one read that need not wait (else not `ran`).
  service::AppendedPage append_texts(const service::ListOptions& options, const std::string& now,
                                     std::string& out, bool at_once) const;

  std::shared_ptr<mivo_server_store::store::ServerStore> store_;
  const std::chrono::microseconds at_once_search_budget_;
  const std::uint64_t at_once_search_steps_;
  // The mean size of the texts of the last list page, to size the next answer at once.
  mutable std::atomic<std::size_t> text_bytes_hint_{4096};
};

// The "updatedAt" text for an update of a row whose stored updated_at is `stored` (seconds): the
// clock's current millisecond, or the stored time rounded up to the millisecond when the clock is
// behind it.
std::string write_stamp(double stored, const time::Clock& clock);
// The same at the instant `now` (seconds) that the calling step read once.
std::string stamp_at(double stored, double now);

// The change-feed entry of one media object row.
Json media_change_entry(const mivo_server_store::store::MediaObject& object);

}  // namespace mivo_server_store::sqlite
