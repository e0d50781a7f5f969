// The core's client of the v2 JSON API over a host-supplied transport.
//
// Thread safety: every public method may be called from any thread at the same time.
// Each guarded field has its own lock; no two are held together and none is held while
// the transport, the token provider or the response store runs. Background refreshes of
// cached responses run on a small pool owned by the client; its destructor does not wait
// for a refresh under way, which then stores nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_api/cache_write_guard.hpp"
#include "mivo_api/error.hpp"
#include "mivo_api/expected.hpp"
#include "mivo_api/http_cache.hpp"
#include "mivo_api/self_host.hpp"
#include "mivo_api/sync_pull.hpp"
#include "mivo_api/transport.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_types/bookmarks.hpp"
#include "mivo_types/home.hpp"

namespace mivo_api::client {

using error::ApiError;
using transport::HttpHeader;
using transport::HttpResponse;

struct CachedToken {
  std::string token;
  std::uint64_t expires_at_epoch_secs = 0;
};

// Filters of the bookmark list and home requests.
struct FeedListOptions {
  std::optional<std::string> status;
  std::optional<std::string> category;
  std::vector<std::string> categories;
  std::optional<std::string> content_type;
  std::vector<std::string> content_types;
  std::optional<std::string> source_platform;
  std::vector<std::string> source_platforms;
  std::optional<bool> archived;
  std::optional<bool> pinned;
  std::optional<bool> include_thumbnail_read_urls;
};

struct BookmarkPage {
  std::vector<mivo_types::bookmarks::BookmarkPreview> items;
  std::optional<std::string> next_cursor;
};

// Accepts a stored body when it still reads as the response the caller expects.
using BodyTest = std::function<bool(std::string_view body)>;

class MivoApiClient {
 public:
  MivoApiClient(std::string_view base_url, std::string platform, std::string app_version,
                std::shared_ptr<transport::HttpTransport> transport,
                std::shared_ptr<transport::TokenProvider> token_provider);
  ~MivoApiClient();
  MivoApiClient(const MivoApiClient&) = delete;
  MivoApiClient& operator=(const MivoApiClient&) = delete;

  static std::shared_ptr<MivoApiClient> new_with_self_host(
      std::string_view base_url, std::string platform, std::string app_version,
      std::shared_ptr<transport::HttpTransport> transport,
      std::shared_ptr<transport::TokenProvider> token_provider, self_host::SelfHostConfig config);

  const std::string& base_url() const { return base_url_; }
  const std::string& platform() const { return platform_; }
  const std::string& app_version() const { return app_version_; }

  // Authentication.
  self_host::SelfHostConfig self_host_config() const;
  void set_self_host_config(self_host::SelfHostConfig config);
  std::optional<std::string> pinned_cert_sha256() const;
  bool is_self_hosted() const;
  void set_active_owner(std::optional<std::string> owner_uid);
  std::optional<std::string> active_owner() const;
  Expected<std::string, ApiError> access_token();

  // One logical request: bearer and Accept headers, one retry after a 401 with a provider
  // token or after a 502/503/504; statuses outside 2xx become Http errors. How many bytes the
  // answer may hold is the host transport's to bound, from the request's method and URL
  // (mivo_base::answer_budget::forCoreRequest).
  Expected<HttpResponse, ApiError> send(std::string method, std::string url, std::optional<std::string> body,
                                        std::vector<HttpHeader> headers);

  // Bookmark pages.
  static std::string feed_query(const FeedListOptions& options, const std::optional<std::string>& cursor,
                                std::optional<std::uint32_t> limit);
  Expected<BookmarkPage, ApiError> list_bookmarks(const std::optional<std::string>& cursor,
                                                  std::optional<std::uint32_t> limit,
                                                  const FeedListOptions& options);
  Expected<BookmarkPage, ApiError> load_feed(const std::optional<std::string>& cursor, std::uint32_t limit,
                                             bool include_thumbnail_read_urls);
  Expected<BookmarkPage, ApiError> load_home(const std::optional<std::string>& cursor,
                                             std::optional<std::uint32_t> limit,
                                             const FeedListOptions& options);

  // Response cache.
  void configure_http_cache(http_cache::HttpCacheRules rules,
                            std::shared_ptr<http_cache::HttpCacheStorage> storage);
  // A GET answered from the stored responses when a rule covers it.
  Expected<HttpResponse, ApiError> get_cached(const std::string& url, const BodyTest& body_test);
  std::vector<std::string> invalidate_path(std::string_view path);
  void invalidate_for_mutation_path(std::string_view path) { invalidate_path(path); }
  // Tells the client the host cleared the owner's stored responses (every owner's when
  // absent): responses of that owner already under way are not written back.
  void note_cache_cleared(std::optional<std::string_view> owner = std::nullopt);
  // Blocks until no background refresh is queued or running.
  void wait_for_revalidations();

  // Sends one change; success is any 2xx answer.
  Expected<void, ApiError> send_mutation(std::string_view method, std::string_view path,
                                         std::optional<std::string> body, std::string_view idempotency_key,
                                         std::string_view correlation_id);

  // Pulls the self-hosted server's change feed into `sink`.
  Expected<sync_pull::SyncPullReport, sync_pull::SyncError> sync_pull(sync_pull::SyncCache& sink);

 private:
  void spawn_revalidation(const std::string& owner, const http_cache::HttpCacheRule& rule,
                          const std::string& key, const std::string& url,
                          const http_cache::CachedHttpResponse& cached,
                          std::shared_ptr<http_cache::HttpCacheStorage> storage);
  std::optional<ApiError> insecure_url_error() const;

  const std::string base_url_;
  const std::string platform_;
  const std::string app_version_;
  const bool insecure_base_url_;
  const std::shared_ptr<transport::HttpTransport> transport_;
  const std::shared_ptr<transport::TokenProvider> token_provider_;
  const std::shared_ptr<http_cache::RefreshInflight> revalidations_;
  const std::shared_ptr<cache_write_guard::CacheWriteGuard> write_guard_;

  mutable mivo_base::Mutex token_mu_;
  std::optional<CachedToken> cached_token_ GUARDED_BY(token_mu_);
  mutable mivo_base::SharedMutex rules_mu_;
  std::optional<http_cache::HttpCacheRules> cache_rules_ GUARDED_BY(rules_mu_);
  mutable mivo_base::SharedMutex store_mu_;
  std::shared_ptr<http_cache::HttpCacheStorage> cache_store_ GUARDED_BY(store_mu_);
  mutable mivo_base::Mutex owner_mu_;
  std::optional<std::string> owner_uid_ GUARDED_BY(owner_mu_);
  mutable mivo_base::SharedMutex auth_mu_;
  self_host::SelfHostConfig auth_ GUARDED_BY(auth_mu_);

  // Last member: destroyed first, so its threads are joined before the rest goes.
  std::unique_ptr<http_cache::RevalidationPool> pool_;
};

// Trimmed, non-empty values in their order.
std::vector<std::string> clean_list_values(const std::vector<std::string>& values);

Expected<mivo_types::bookmarks::BookmarkListResponse, ApiError> decode_list_response(std::string_view body);
Expected<mivo_types::home::HomeFeedResponse, ApiError> decode_home_response(std::string_view body);

// The next-page cursor among a record's unnamed members ("paging"."nextCursor", then "nextCursor").
std::optional<std::string> home_next_cursor(const nlohmann::json& extra);

// The home copies of the chosen previews as list-page records; the two share one shape,
// so every value and unnamed member arrives unchanged.
std::vector<mivo_types::bookmarks::BookmarkPreview> reread_previews(
    std::vector<mivo_types::home::BookmarkPreview> previews);

}  // namespace mivo_api::client
