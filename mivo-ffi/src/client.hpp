// MivoClient: where the cache store, the offline outbox and the API client of one server
// account meet, behind the exported client entries.
//
// Threads: any thread may call any method, also on one client at the same time. The
// only mutable state of its own is the suggestion cache (behind its lock) and the
// bookmark change counter inside it; the store, the outbox and the API client guard
// their own state. No lock of the client is held while the host's log sink runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generated/types.hpp"
#include "mivo_api/client.hpp"
#include "mivo_notes/suggestion_cache.hpp"
#include "mivo_store/store.hpp"
#include "mivo_sync/engine.hpp"

namespace mivo_ffi {

class MivoClient {
 public:
  // Never fails: a store that does not open or a refused pin is logged and left out.
  static std::shared_ptr<MivoClient> create(
      std::string base_url, std::string platform, std::string app_version,
      std::shared_ptr<FfiHttpTransport> transport, std::shared_ptr<FfiTokenProvider> tokens,
      std::shared_ptr<LogSink> log, std::optional<std::shared_ptr<FfiOutboxStore>> outbox_store,
      std::optional<std::string> outbox_file_path, std::optional<std::string> store_path,
      std::optional<std::string> bearer_token, std::optional<std::string> pinned_cert_sha256);

  // Local cache. Each throws MivoError.
  std::optional<FfiCachedBookmark> cache_bookmark(std::string owner_uid, std::string bookmark_id);
  std::uint64_t cache_count_bookmarks(std::string owner_uid);
  void cache_delete_all_records(std::string owner_uid);
  void cache_delete_bookmark(std::string owner_uid, std::string bookmark_id);
  void cache_delete_record(std::string owner_uid, std::string collection, std::string record_id);
  void cache_delete_records(std::optional<std::string> owner_uid, std::string collection);
  std::vector<FfiCachedBookmark> cache_load_bookmarks(std::string owner_uid, std::uint32_t limit);
  std::vector<FfiCachedBookmark> cache_load_bookmarks_after(std::string owner_uid,
                                                            double created_at_epoch_secs,
                                                            std::string bookmark_id, std::uint32_t limit);
  std::vector<FfiCachedRecord> cache_load_records(std::string owner_uid, std::string collection,
                                                  std::uint32_t limit);
  void cache_merge_bookmarks(std::string owner_uid, std::vector<FfiCachedBookmark> bookmarks);
  void cache_prune_expired_records(double now_epoch_secs);
  std::optional<FfiCachedRecord> cache_record(std::string owner_uid, std::string collection,
                                              std::string record_id);
  void cache_replace_bookmarks(std::string owner_uid, std::vector<FfiCachedBookmark> bookmarks);
  void cache_replace_records(std::string owner_uid, std::string collection,
                             std::vector<FfiCachedRecord> records);
  std::vector<FfiCachedBookmark> cache_search_bookmarks(std::string owner_uid, std::string query,
                                                        std::vector<std::string> expansions,
                                                        std::uint32_t limit, bool allow_prefix_matching);
  void cache_upsert_bookmark(std::string owner_uid, FfiCachedBookmark bookmark);
  void cache_upsert_record(std::string owner_uid, std::string collection, FfiCachedRecord record);
  std::optional<FfiCachedMediaUrl> cached_media_url(std::string owner_uid, std::string media_object_id,
                                                    std::string variant, double minimum_validity_epoch_secs);
  void clear_cached_data(std::optional<std::string> owner_uid);
  void configure_http_cache(std::vector<FfiHttpCacheRule> rules,
                            std::vector<FfiHttpInvalidationRule> invalidations);
  void delete_media_urls(std::string owner_uid, std::optional<std::string> media_object_id);
  void store_media_url(std::string owner_uid, FfiCachedMediaUrl entry);
  std::vector<FfiLinkSuggestion> suggest_links(std::string owner_uid, std::string context,
                                               std::vector<std::string> exclude_bookmark_ids,
                                               std::vector<FfiNoteCandidate> notes, std::uint32_t limit);

  // Outbox. Each throws MivoError.
  FfiDrainSummary drain_outbox(std::string owner_uid);
  std::uint32_t outbox_pending_count(std::string owner_uid);
  // The mutations the server refused for good (at most 100, oldest first), kept out of
  // the queue until cleared.
  std::vector<FfiQueuedMutation> refused_mutations(std::string owner_uid);
  void clear_refused_mutations(std::string owner_uid);
  FfiMutationOutcome perform_or_enqueue(std::string owner_uid, std::string method, std::string path,
                                        std::optional<std::string> body_json,
                                        std::optional<std::string> idempotency_key);

  // Server. The page requests and sync_pull throw MivoError.
  FfiFeedPage list_bookmarks(std::optional<std::string> cursor, std::optional<std::uint32_t> limit,
                             FfiFeedListOptions options);
  FfiFeedPage load_feed(std::optional<std::string> cursor, std::uint32_t limit,
                        bool include_thumbnail_read_urls);
  FfiFeedPage load_home_feed(std::optional<std::string> cursor, std::optional<std::uint32_t> limit,
                             FfiFeedListOptions options);
  SyncPullReport sync_pull();

  // Configuration; none of these fails.
  void http_cache_invalidate(std::string mutation_path);
  bool is_self_hosted();
  std::optional<std::string> pinned_cert_sha256();
  void set_active_owner(std::optional<std::string> owner_uid);
  void set_self_host_config(std::optional<std::string> bearer_token,
                            std::optional<std::string> pinned_cert_sha256);

  const std::shared_ptr<mivo_api::client::MivoApiClient>& api() const { return api_; }

  MivoClient(std::shared_ptr<mivo_api::client::MivoApiClient> api, std::shared_ptr<LogSink> log,
             std::unique_ptr<mivo_sync::engine::Outbox> outbox,
             std::shared_ptr<mivo_store::store::Store> store);

 private:
  // Best effort: a failing log sink never fails the operation that writes the line.
  void log(LogLevel level, const std::string& message) const noexcept;
  mivo_store::store::Store& require_store() const;
  mivo_sync::engine::Outbox& require_outbox() const;
  // Runs one store operation, turning a store failure into MivoError Store.
  template <class F>
  auto with_store(F&& f) -> decltype(f(std::declval<mivo_store::store::Store&>()));
  FfiFeedPage page_result(const char* what,
                          mivo_api::Expected<mivo_api::client::BookmarkPage, mivo_api::error::ApiError> page);

  const std::shared_ptr<mivo_api::client::MivoApiClient> api_;
  const std::shared_ptr<LogSink> log_;
  const std::unique_ptr<mivo_sync::engine::Outbox> outbox_;
  const std::shared_ptr<mivo_store::store::Store> store_;
  // Holds the bookmark change counter (its generation) and the candidates of one owner.
  mivo_notes::suggest::SuggestionCache suggestions_;
};

// The MivoError of an API failure: same case, same payload.
MivoError to_mivo_error(const mivo_api::error::ApiError& error);

}  // namespace mivo_ffi
