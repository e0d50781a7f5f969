// The host callback objects behind the core's own interfaces (transport, token source,
// outbox storage), and the cache store behind the API client's response cache and
// change sink.
//
// Each adapter holds one shared reference and nothing else, takes no lock and turns
// each call into one host call or one store operation (one per namespace for
// delete_namespaces). Any thread may call them.
#pragma once

#include <memory>

#include "generated/types.hpp"
#include "mivo_api/http_cache.hpp"
#include "mivo_api/sync_pull.hpp"
#include "mivo_api/transport.hpp"
#include "mivo_store/store.hpp"
#include "mivo_sync/store.hpp"

namespace mivo_ffi {

// Every value field for field; queued mutations have the same nine fields on both sides.
FfiQueuedMutation to_ffi(const mivo_sync::store::QueuedMutation& m);
mivo_sync::store::QueuedMutation from_ffi(FfiQueuedMutation m);

class TransportBridge final : public mivo_api::transport::HttpTransport {
 public:
  explicit TransportBridge(std::shared_ptr<FfiHttpTransport> host) : host_(std::move(host)) {}
  mivo_api::Expected<mivo_api::transport::HttpResponse, std::string> execute(
      const mivo_api::transport::HttpRequest& request) override;

 private:
  std::shared_ptr<FfiHttpTransport> host_;
};

class TokenBridge final : public mivo_api::transport::TokenProvider {
 public:
  explicit TokenBridge(std::shared_ptr<FfiTokenProvider> host) : host_(std::move(host)) {}
  mivo_api::Expected<mivo_api::transport::FreshToken, std::string> fresh_token() override;

 private:
  std::shared_ptr<FfiTokenProvider> host_;
};

// A host failure becomes mivo_sync::store::OutboxStoreError carrying the host's message.
// The host's store knows queues only: an owner's refused records are kept as the queue
// of refused_owner(owner), which the drains of the owner never read.
class StoreBridge final : public mivo_sync::store::OutboxStore {
 public:
  explicit StoreBridge(std::shared_ptr<FfiOutboxStore> host) : host_(std::move(host)) {}
  void enqueue(mivo_sync::store::QueuedMutation mutation) override;
  std::vector<mivo_sync::store::QueuedMutation> pending(const std::string& owner_uid,
                                                        std::uint32_t limit) override;
  void complete(const std::string& id, const std::string& owner_uid) override;
  void record_failure(const std::string& id, const std::string& owner_uid, const std::string& error) override;
  void refuse(const mivo_sync::store::QueuedMutation& record, const std::string& error) override;
  std::vector<mivo_sync::store::QueuedMutation> refused(const std::string& owner_uid,
                                                        std::uint32_t limit) override;
  void clear_refused(const std::string& owner_uid) override;

  // "refused:" + owner_uid.
  static std::string refused_owner(std::string_view owner_uid);

 private:
  std::shared_ptr<FfiOutboxStore> host_;
};

// Cached responses as records of the collection "core.http." + namespace: a one-line
// JSON header with the validators and the save time, a line feed, then the body.
// No operation reports a failure; an unreadable copy reads as absent.
class StoreHttpCacheStorage final : public mivo_api::http_cache::HttpCacheStorage {
 public:
  explicit StoreHttpCacheStorage(std::shared_ptr<mivo_store::store::Store> store)
      : store_(std::move(store)) {}
  std::optional<mivo_api::http_cache::CachedHttpResponse> get(std::string_view owner,
                                                              std::string_view namespace_,
                                                              std::string_view key) override;
  void put(std::string_view owner, std::string_view namespace_, std::string_view key,
           const mivo_api::http_cache::CachedHttpResponse& response, double stale_secs) override;
  void delete_namespaces(std::string_view owner, const std::vector<std::string>& namespaces) override;
  void remove(std::string_view owner, std::string_view namespace_, std::string_view key) override;

 private:
  std::shared_ptr<mivo_store::store::Store> store_;
};

// The header line of a stored response, and its reader (absent when unreadable).
std::optional<std::string> write_stored_meta(const mivo_api::http_cache::CachedHttpResponse& response);
std::optional<mivo_api::http_cache::CachedHttpResponse> read_stored_meta(std::string_view header);

// The change sink of a pull: each operation is one store operation; a store failure
// becomes the store error's display text.
class StoreSyncCache final : public mivo_api::sync_pull::SyncCache {
 public:
  explicit StoreSyncCache(std::shared_ptr<mivo_store::store::Store> store) : store_(std::move(store)) {}
  mivo_api::Expected<std::optional<std::int64_t>, std::string> sync_watermark(
      std::string_view owner, std::string_view server_key) override;
  mivo_api::Expected<void, std::string> set_sync_watermark(std::string_view owner,
                                                           std::string_view server_key,
                                                           std::int64_t since) override;
  mivo_api::Expected<void, std::string> apply_bookmark(
      std::string_view owner, const mivo_api::sync_pull::ChangedBookmark& bookmark) override;
  mivo_api::Expected<void, std::string> remove_bookmark(std::string_view owner, std::string_view id) override;
  mivo_api::Expected<void, std::string> apply_record(std::string_view owner, std::string_view collection,
                                                     std::string_view id, std::string_view payload) override;
  mivo_api::Expected<void, std::string> remove_record(std::string_view owner, std::string_view collection,
                                                      std::string_view id) override;

 private:
  std::shared_ptr<mivo_store::store::Store> store_;
};

}  // namespace mivo_ffi
