#include "adapters.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace mivo_ffi {
namespace {

using mivo_api::unexpected;
using mivo_api::http_cache::CachedHttpResponse;
using mivo_store::store::StoreError;

constexpr std::string_view kCollectionPrefix = "core.http.";

std::string collection_for(std::string_view namespace_) {
  return std::string(kCollectionPrefix) + std::string(namespace_);
}

Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Runs one store operation of the change sink, turning a store failure into its text.
template <class F>
auto sink_call(F&& f) -> mivo_api::Expected<decltype(f()), std::string> {
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const StoreError& e) {
    return unexpected(std::string(e.what()));
  }
}

}  // namespace

FfiQueuedMutation to_ffi(const mivo_sync::store::QueuedMutation& m) {
  return FfiQueuedMutation{m.id,
                           m.owner_uid,
                           m.method,
                           m.path,
                           m.payload,
                           m.idempotency_key,
                           m.created_at_epoch_secs,
                           m.attempt_count,
                           m.last_error};
}

mivo_sync::store::QueuedMutation from_ffi(FfiQueuedMutation m) {
  mivo_sync::store::QueuedMutation out;
  out.id = std::move(m.id);
  out.owner_uid = std::move(m.owner_uid);
  out.method = std::move(m.method);
  out.path = std::move(m.path);
  out.payload = std::move(m.payload);
  out.idempotency_key = std::move(m.idempotency_key);
  out.created_at_epoch_secs = m.created_at_epoch_secs;
  out.attempt_count = m.attempt_count;
  out.last_error = std::move(m.last_error);
  return out;
}

mivo_api::Expected<mivo_api::transport::HttpResponse, std::string> TransportBridge::execute(
    const mivo_api::transport::HttpRequest& request) {
  FfiHttpRequest ffi;
  ffi.method = request.method;
  ffi.url = request.url;
  for (const auto& h : request.headers) ffi.headers.push_back(HttpHeader{h.name, h.value});
  if (request.body) ffi.body = to_bytes(*request.body);
  try {
    FfiHttpResponse answer = host_->execute(std::move(ffi));
    mivo_api::transport::HttpResponse out;
    out.status = answer.status;
    out.body.assign(answer.body.begin(), answer.body.end());
    for (auto& h : answer.headers) out.headers.push_back({std::move(h.name), std::move(h.value)});
    return out;
  } catch (const HostError& e) {
    return unexpected(e.message);
  }
}

mivo_api::Expected<mivo_api::transport::FreshToken, std::string> TokenBridge::fresh_token() {
  try {
    FfiAuthToken token = host_->fresh_token();
    return mivo_api::transport::FreshToken{std::move(token.token), token.expires_at_epoch_secs};
  } catch (const HostError& e) {
    return unexpected(e.message);
  }
}

void StoreBridge::enqueue(mivo_sync::store::QueuedMutation mutation) {
  try {
    host_->enqueue(to_ffi(mutation));
  } catch (const HostError& e) {
    throw mivo_sync::store::OutboxStoreError(e.message);
  }
}

std::vector<mivo_sync::store::QueuedMutation> StoreBridge::pending(const std::string& owner_uid,
                                                                   std::uint32_t limit) {
  try {
    std::vector<mivo_sync::store::QueuedMutation> out;
    for (auto& m : host_->pending(owner_uid, limit)) out.push_back(from_ffi(std::move(m)));
    return out;
  } catch (const HostError& e) {
    throw mivo_sync::store::OutboxStoreError(e.message);
  }
}

void StoreBridge::complete(const std::string& id, const std::string& owner_uid) {
  try {
    host_->complete(id, owner_uid);
  } catch (const HostError& e) {
    throw mivo_sync::store::OutboxStoreError(e.message);
  }
}

void StoreBridge::record_failure(const std::string& id, const std::string& owner_uid,
                                 const std::string& error) {
  try {
    host_->record_failure(id, owner_uid, error);
  } catch (const HostError& e) {
    throw mivo_sync::store::OutboxStoreError(e.message);
  }
}

std::string StoreBridge::refused_owner(std::string_view owner_uid) {
  return "refused:" + std::string(owner_uid);
}

// The copy goes in first: after a failure in between the record is in both lists,
// is sent once more and, refused again, is kept twice rather than lost.
void StoreBridge::refuse(const mivo_sync::store::QueuedMutation& record, const std::string& error) {
  mivo_sync::store::QueuedMutation kept = record;
  kept.owner_uid = refused_owner(record.owner_uid);
  kept.attempt_count += 1;
  kept.last_error = error;
  enqueue(std::move(kept));
  complete(record.id, record.owner_uid);
}

std::vector<mivo_sync::store::QueuedMutation> StoreBridge::refused(const std::string& owner_uid,
                                                                   std::uint32_t limit) {
  auto records = pending(refused_owner(owner_uid), limit);
  for (auto& m : records) m.owner_uid = owner_uid;
  return records;
}

void StoreBridge::clear_refused(const std::string& owner_uid) {
  const std::string key = refused_owner(owner_uid);
  for (const auto& m : pending(key, std::numeric_limits<std::uint32_t>::max())) complete(m.id, key);
}

std::optional<std::string> write_stored_meta(const CachedHttpResponse& response) {
  try {
    nlohmann::ordered_json meta;
    meta["etag"] = response.etag ? nlohmann::ordered_json(*response.etag) : nlohmann::ordered_json(nullptr);
    meta["last_modified"] = response.last_modified ? nlohmann::ordered_json(*response.last_modified)
                                                   : nlohmann::ordered_json(nullptr);
    meta["saved_at_epoch_secs"] = response.saved_at_epoch_secs;  // non-finite values are written as null
    return meta.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::optional<CachedHttpResponse> read_stored_meta(std::string_view header) {
  // A member named twice makes the header unreadable.
  std::vector<std::vector<std::string>> keys;
  bool repeated = false;
  auto track = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) keys.emplace_back();
    if (event == E::object_end && !keys.empty()) keys.pop_back();
    if (event == E::key && !keys.empty()) {
      const auto& name = parsed.get_ref<const std::string&>();
      for (const auto& seen : keys.back()) repeated = repeated || seen == name;
      keys.back().push_back(name);
    }
    return true;
  };
  nlohmann::json meta = nlohmann::json::parse(header.begin(), header.end(), track, false);
  if (repeated || meta.is_discarded() || !meta.is_object()) return std::nullopt;
  CachedHttpResponse out;
  auto text = [&](const char* name, std::optional<std::string>& slot) {
    auto it = meta.find(name);
    if (it == meta.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    slot = it->get<std::string>();
    return true;
  };
  if (!text("etag", out.etag) || !text("last_modified", out.last_modified)) return std::nullopt;
  auto saved = meta.find("saved_at_epoch_secs");
  if (saved == meta.end() || !saved->is_number()) return std::nullopt;
  out.saved_at_epoch_secs = saved->get<double>();
  return out;
}

std::optional<CachedHttpResponse> StoreHttpCacheStorage::get(std::string_view owner,
                                                             std::string_view namespace_,
                                                             std::string_view key) {
  try {
    auto record = store_->record(std::string(owner), collection_for(namespace_), std::string(key));
    if (!record) return std::nullopt;
    const Bytes& payload = record->payload;
    auto newline = std::find(payload.begin(), payload.end(), std::uint8_t{0x0A});
    if (newline == payload.end()) return std::nullopt;
    std::string_view header(reinterpret_cast<const char*>(payload.data()),
                            static_cast<std::size_t>(newline - payload.begin()));
    auto out = read_stored_meta(header);
    if (!out) return std::nullopt;
    out->body.assign(newline + 1, payload.end());
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void StoreHttpCacheStorage::put(std::string_view owner, std::string_view namespace_, std::string_view key,
                                const CachedHttpResponse& response, double stale_secs) {
  auto header = write_stored_meta(response);
  if (!header) return;
  mivo_store::store::CachedRecord record;
  record.id = std::string(key);
  record.payload.reserve(header->size() + 1 + response.body.size());
  record.payload.assign(header->begin(), header->end());
  record.payload.push_back(0x0A);
  record.payload.insert(record.payload.end(), response.body.begin(), response.body.end());
  record.expires_at_epoch_secs = response.saved_at_epoch_secs + stale_secs;
  try {
    store_->upsert_record(std::string(owner), collection_for(namespace_), record);
  } catch (const std::exception&) {
    // A response that cannot be kept is simply not cached.
  }
}

void StoreHttpCacheStorage::delete_namespaces(std::string_view owner,
                                              const std::vector<std::string>& namespaces) {
  for (const auto& ns : namespaces) {
    try {
      store_->delete_records(std::string(owner), collection_for(ns));
    } catch (const std::exception&) {
      // The next namespace is still dropped.
    }
  }
}

void StoreHttpCacheStorage::remove(std::string_view owner, std::string_view namespace_,
                                   std::string_view key) {
  try {
    store_->delete_record(std::string(owner), collection_for(namespace_), std::string(key));
  } catch (const std::exception&) {
  }
}

mivo_api::Expected<std::optional<std::int64_t>, std::string> StoreSyncCache::sync_watermark(
    std::string_view owner, std::string_view server_key) {
  return sink_call([&] { return store_->sync_watermark(std::string(owner), std::string(server_key)); });
}

mivo_api::Expected<void, std::string> StoreSyncCache::set_sync_watermark(std::string_view owner,
                                                                         std::string_view server_key,
                                                                         std::int64_t since) {
  return sink_call([&] { store_->set_sync_watermark(std::string(owner), std::string(server_key), since); });
}

mivo_api::Expected<void, std::string> StoreSyncCache::apply_bookmark(
    std::string_view owner, const mivo_api::sync_pull::ChangedBookmark& b) {
  mivo_store::store::CachedBookmark row{
      b.id,       b.created_at_epoch_secs, b.title, b.summary, b.tags, b.caption, b.note,
      b.category, to_bytes(b.payload)};
  return sink_call([&] { store_->upsert_bookmark(std::string(owner), row); });
}

mivo_api::Expected<void, std::string> StoreSyncCache::remove_bookmark(std::string_view owner,
                                                                      std::string_view id) {
  return sink_call([&] { store_->delete_bookmark(std::string(owner), std::string(id)); });
}

mivo_api::Expected<void, std::string> StoreSyncCache::apply_record(std::string_view owner,
                                                                   std::string_view collection,
                                                                   std::string_view id,
                                                                   std::string_view payload) {
  mivo_store::store::CachedRecord record{std::string(id), to_bytes(payload), std::nullopt};
  return sink_call([&] { store_->upsert_record(std::string(owner), std::string(collection), record); });
}

mivo_api::Expected<void, std::string> StoreSyncCache::remove_record(std::string_view owner,
                                                                    std::string_view collection,
                                                                    std::string_view id) {
  return sink_call(
      [&] { store_->delete_record(std::string(owner), std::string(collection), std::string(id)); });
}

}  // namespace mivo_ffi
