// SqliteStore: the StoreService interface over the store library. Shapes JSON documents, pages lists,
// applies idempotency keys, fuses search results and turns ServerStoreError into StoreServiceError.
//
// Holds only a shared reference to the store library; every operation may run on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mivo_server_store/library.hpp"
#include "mivo_server_store/store_service.hpp"

namespace mivo_server_store::sqlite {

using service::Json;

class SqliteStore final : public service::StoreService {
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

  service::Page list_bookmarks(const service::ListOptions& options) const override;
  std::optional<Json> get_bookmark(const std::string& id) const override;
  service::TextPage list_bookmark_texts(const service::ListOptions& options,
                                        const std::string& now) const override;
  std::optional<std::string> append_bookmark_texts(const service::ListOptions& options,
                                                   const std::string& now, std::string& out) const override;
  AppendedPage append_bookmark_texts_at_once(const service::ListOptions& options, const std::string& now,
                                             std::string& out) const override;
  std::optional<std::string> bookmark_text(const std::string& id, const std::string& now) const override;
  Json create_bookmark(const Json& document,
                       const std::optional<std::string>& idempotency_key) const override;
  std::optional<Json> update_bookmark(const std::string& id, const Json& patch) const override;
  bool delete_bookmark(const std::string& id) const override;
  service::Page recent_bookmarks(const service::ListOptions& options) const override;

  service::Page list_days(const service::ListOptions& options) const override;
  std::optional<Json> get_day(const std::string& day_key) const override;
  Json ensure_day(const std::string& day_key, const std::string& timezone) const override;
  std::optional<Json> update_day(const std::string& day_key, const Json& patch) const override;
  bool delete_day(const std::string& day_key) const override;
  std::vector<Json> list_day_items(const std::string& day_key) const override;
  Json create_day_item(const std::string& day_key, const Json& document,
                       const std::optional<std::string>& idempotency_key) const override;
  std::optional<Json> update_day_item(const std::string& day_key, const std::string& item_id,
                                      const Json& patch) const override;
  bool delete_day_item(const std::string& day_key, const std::string& item_id) const override;

  service::Page list_records(const std::string& collection,
                             const service::ListOptions& options) const override;
  Json upsert_record(const std::string& collection, const Json& document) const override;
  std::optional<Json> update_record(const std::string& collection, const std::string& document_id,
                                    const Json& patch) const override;
  bool delete_record(const std::string& collection, const std::string& document_id) const override;

  std::vector<Json> list_custom_collections(const service::ListOptions& options) const override;
  Json create_custom_collection(const Json& document,
                                const std::optional<std::string>& idempotency_key) const override;
  std::optional<Json> delete_custom_collection(const std::string& id) const override;
  std::vector<Json> list_custom_collection_items(const std::string& collection_id,
                                                 const service::ListOptions& options) const override;
  Json add_custom_collection_items(const std::string& collection_id,
                                   const std::vector<std::string>& bookmark_ids,
                                   std::optional<std::uint64_t> expected_version) const override;

  service::ChangeSet changes_since(std::int64_t since_ms, std::uint64_t limit) const override;

  service::MediaObjectRecord create_media_object(const service::NewMediaObject& input) const override;
  std::optional<service::MediaObjectRecord> get_media_object(const std::string& id) const override;
  void write_media_blob(const std::string& id, const service::Bytes& bytes) const override;
  std::optional<service::Bytes> read_media_blob(const std::string& id) const override;
  std::optional<service::MediaBlobFile> open_media_blob(const std::string& id) const override;
  service::MediaObjectRecord finalize_media_object(const std::string& id,
                                                   const service::MediaFinalizeInput& input) const override;
  bool delete_media_object(const std::string& id) const override;

  service::SearchPage search(const service::SearchRequest& request) const override;
  service::SearchTextPage search_texts(const service::SearchRequest& request,
                                       const std::string& now) const override;
  std::optional<service::SearchTextPage> search_texts_at_once(const service::SearchRequest& request,
                                                              const std::string& now) const override;
  std::vector<service::ContextPassage> retrieve_context(const std::string& question) const override;
  std::vector<service::PendingChunk> pending_chunk_embeddings(const std::string& model, std::int64_t after_id,
                                                              std::uint64_t limit) const override;
  std::uint64_t put_chunk_embeddings(
      const std::string& model, std::uint64_t dim,
      const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings) const override;
  service::EmbeddingCounts embedding_counts(const std::string& model) const override;
  std::uint64_t refresh_embedding_status(const std::string& model) const override;
  std::vector<service::ContextPassage> retrieve_context_with(
      const std::string& question, const std::optional<service::QueryEmbedding>& embedding) const override;

  void put_pairing_code(const std::string& code, std::int64_t expires_at_ms) const override;
  bool redeem_pairing_code(const std::string& code, std::int64_t now_ms) const override;
  service::Device create_device(const service::NewDevice& device) const override;
  std::optional<service::Device> device_for_token_hash(const std::string& token_hash) const override;
  std::vector<service::Device> list_devices() const override;
  bool revoke_device(const std::string& device_id, std::int64_t time_ms) const override;
  void touch_device(const std::string& device_id, std::int64_t time_ms) const override;

  Json local_profile() const override;
  Json put_local_profile(const Json& document) const override;
  Json modify_local_profile(const std::function<Json(Json)>& change) const override;
  std::filesystem::path new_upload_spool() const override;
  void stage_media_file(const std::string& id, const std::filesystem::path& spool,
                        const std::optional<service::SpoolDigest>& digest) const override;

  Json upsert_record_once(const std::string& collection, const Json& document,
                          const std::optional<std::string>& idempotency_key) const override;
  std::vector<Json> create_day_items(const std::string& day_key, const std::string& timezone,
                                     const std::vector<Json>& documents,
                                     const std::optional<std::string>& idempotency_key) const override;
  std::vector<Json> upsert_records_planned(const std::string& collection, const std::string& document_id,
                                           const std::string& count_collection,
                                           const service::RecordPlanner& plan) const override;

  service::CreatedBookmark create_bookmark_once(
      const Json& document, const std::optional<std::string>& idempotency_key) const override;
  std::optional<Json> modify_bookmark(const std::string& id,
                                      const std::function<Json(const Json&)>& make_patch) const override;

 private:
  // append_bookmark_texts; `at_once`: only when it is one read that need not wait (else not `ran`).
  AppendedPage append_texts(const service::ListOptions& options, const std::string& now, std::string& out,
                            bool at_once) const;

  std::shared_ptr<mivo_server_store::store::ServerStore> store_;
  const std::chrono::microseconds at_once_search_budget_;
  const std::uint64_t at_once_search_steps_;
  // The mean size of the texts of the last list page, to size the next answer at once.
  mutable std::atomic<std::size_t> text_bytes_hint_{4096};
};

// The "updatedAt" text for an update of a row whose stored updated_at is `stored` (seconds): the
// current millisecond, or the stored time rounded up to the millisecond when the clock is behind it.
std::string write_stamp(double stored);

// The change-feed entry of one media object row.
Json media_change_entry(const mivo_server_store::store::MediaObject& object);

}  // namespace mivo_server_store::sqlite
