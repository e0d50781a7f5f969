/*
 * Joins a local cache store, an offline mutation queue and an API client behind methods that take
 * and return host-side Ffi types. MivoClient::create decides which parts exist; a missing store or
 * outbox stays a null pointer, and the calls that need it throw. Cache calls convert their rows
 * and go through with_store, outbox calls go through require_outbox, and feed requests end in
 * page_result, each turning inner failures into MivoError. A method that changes cached bookmarks
 * must afterwards tell suggestions_, or link suggestions keep working from old rows. The store may
 * also serve as the queue's storage and as the backing of the HTTP cache, so it is held by shared
 * pointer.
 */
#include "client.hpp"

#include "adapters.hpp"
#include "generated/conversions.hpp"
#include "mivo_api/feed.hpp"
#include "mivo_api/outbox_sender.hpp"
#include "mivo_api/self_host.hpp"
#include "mivo_notes/suggest.hpp"
#include "mivo_sync/file_store.hpp"

namespace mivo_ffi {
namespace {

namespace store_ns = mivo_store::store;
using mivo_api::error::ApiError;
using mivo_sync::engine::OutboxError;
using mivo_sync::engine::SendError;

constexpr const char* kNoStore = "client created without a store_path (or the store failed to open)";
constexpr const char* kNoOutbox = "client created without an outbox store";

const char* flag(bool v) { return v ? "true" : "false"; }

// Used for log lines only. A rejected pin counts too: with no token and a pin that failed to
// parse, pin_error is set and the result is true, so the log shows that self-hosting was asked
// for.
bool self_hosted_flag(const mivo_api::self_host::SelfHostConfig& c) {
  return c.bearer_token.has_value() || c.pinned_cert_sha256.has_value() || c.pin_error.has_value();
}

// The result points into the caller's string and owns nothing, so the optional must outlive the
// view; passing a temporary would leave it dangling. An absent value stays absent and is not
// turned into an empty string.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// The initializer is positional, here and in the conversions below. A field added or reordered in
// either struct must be matched here, since two neighbouring fields of the same type could
// otherwise swap without a compile error.
FfiCachedBookmark to_ffi(store_ns::CachedBookmark b) {
  return FfiCachedBookmark{std::move(b.id),      b.created_at_epoch_secs, std::move(b.title),
                           std::move(b.summary), std::move(b.tags),       std::move(b.caption),
                           std::move(b.note),    std::move(b.category),   std::move(b.payload)};
}
store_ns::CachedBookmark from_ffi(FfiCachedBookmark b) {
  return store_ns::CachedBookmark{std::move(b.id),      b.created_at_epoch_secs, std::move(b.title),
                                  std::move(b.summary), std::move(b.tags),       std::move(b.caption),
                                  std::move(b.note),    std::move(b.category),   std::move(b.payload)};
}
FfiCachedRecord to_ffi(store_ns::CachedRecord r) {
  return FfiCachedRecord{std::move(r.id), std::move(r.payload), r.expires_at_epoch_secs};
}
store_ns::CachedRecord from_ffi(FfiCachedRecord r) {
  return store_ns::CachedRecord{std::move(r.id), std::move(r.payload), r.expires_at_epoch_secs};
}
FfiCachedMediaUrl to_ffi(store_ns::CachedMediaUrl m) {
  return FfiCachedMediaUrl{std::move(m.media_object_id), std::move(m.variant), std::move(m.url),
                           m.valid_until_epoch_secs};
}
// Picks the to_ffi overload by element type. Overloads for store types have to be declared above
// this template: those types live in another namespace, so argument-dependent lookup would not
// find a later one in this unnamed namespace.
template <class T>
auto to_ffi_list(std::vector<T> items) {
  // The call inside decltype is never evaluated, so front() does no harm on an empty list; an
  // empty input simply gives an empty output.
  std::vector<decltype(to_ffi(std::move(items.front())))> out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(to_ffi(std::move(item)));
  return out;
}
// The reverse of to_ffi_list. It takes the list by value and moves each element out, so callers
// hand over their vector with std::move to avoid copying the rows.
template <class T>
auto from_ffi_list(std::vector<T> items) {
  std::vector<decltype(from_ffi(std::move(items.front())))> out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(from_ffi(std::move(item)));
  return out;
}

// Assigns by name rather than by position, so the order of fields does not matter here. An option
// added to the host type has no effect until it gets a line of its own below.
mivo_api::client::FeedListOptions from_ffi(FfiFeedListOptions o) {
  mivo_api::client::FeedListOptions out;
  out.status = std::move(o.status);
  out.category = std::move(o.category);
  out.categories = std::move(o.categories);
  out.content_type = std::move(o.content_type);
  out.content_types = std::move(o.content_types);
  out.source_platform = std::move(o.source_platform);
  out.source_platforms = std::move(o.source_platforms);
  out.archived = o.archived;
  out.pinned = o.pinned;
  out.include_thumbnail_read_urls = o.include_thumbnail_read_urls;
  return out;
}

// Only Http carries a number besides the text: status 409 with message "conflict" becomes
// Http(409, "conflict").
MivoError from_send_error(const SendError& e) {
  switch (e.kind) {
    case SendError::Kind::Transport:
      return MivoError::Transport(e.message);
    case SendError::Kind::Auth:
      return MivoError::Auth(e.message);
    case SendError::Kind::Http:
      return MivoError::Http(e.status, e.message);
    case SendError::Kind::Decode:
      return MivoError::Decode(e.message);
  }
  // Reached only if kind holds a value outside the cases above. Having no default label lets
  // compilers that check enum switches point out a newly added kind.
  return MivoError::Transport(e.message);
}

// An Api failure is unwrapped, so the host sees the same case a direct request would give. A
// storage failure of the queue surfaces as Transport with an "outbox store: " prefix, not as
// MivoError Store, which with_store uses for cache failures. A body that cannot be used surfaces
// as Decode.
MivoError from_outbox_error(const OutboxError& e) {
  switch (e.kind()) {
    case OutboxError::Kind::Api:
      return from_send_error(*e.api_error());  // NOLINT(bugprone-unchecked-optional-access): set for Api
    case OutboxError::Kind::Store:
      return MivoError::Transport("outbox store: " + e.detail());
    case OutboxError::Kind::InvalidBody:
      return MivoError::Decode(e.detail());
  }
  return MivoError::Transport(e.what());
}

}  // namespace

// Http passes on the response body, while the other cases pass the error's message. It stands
// outside the unnamed namespace because the header declares it for other sources as well.
MivoError to_mivo_error(const ApiError& error) {
  switch (error.kind()) {
    case ApiError::Kind::Transport:
      return MivoError::Transport(error.message());
    case ApiError::Kind::Auth:
      return MivoError::Auth(error.message());
    case ApiError::Kind::Http:
      return MivoError::Http(error.status(), error.body());
    case ApiError::Kind::Decode:
      return MivoError::Decode(error.message());
  }
  return MivoError::Transport(error.message());
}

// Public because std::make_shared in create has to reach it. The pointers it fills are const
// members, so whether a store or an outbox exists is settled here for the client's lifetime and
// can be tested without a lock.
MivoClient::MivoClient(std::shared_ptr<mivo_api::client::MivoApiClient> api, std::shared_ptr<LogSink> log,
                       std::unique_ptr<mivo_sync::engine::Outbox> outbox,
                       std::shared_ptr<store_ns::Store> store)
    : api_(std::move(api)), log_(std::move(log)), outbox_(std::move(outbox)), store_(std::move(store)) {}

// The parts are built in dependency order: configuration, API client, store, queue storage, then
// the outbox, which needs both the API client and the storage.
std::shared_ptr<MivoClient> MivoClient::create(
    std::string base_url, std::string platform, std::string app_version,
    std::shared_ptr<FfiHttpTransport> transport, std::shared_ptr<FfiTokenProvider> tokens,
    std::shared_ptr<LogSink> log, std::optional<std::shared_ptr<FfiOutboxStore>> outbox_store,
    std::optional<std::string> outbox_file_path, std::optional<std::string> store_path,
    std::optional<std::string> bearer_token, std::optional<std::string> pinned_cert_sha256) {
  // Stands in for MivoClient::log, as there is no client object yet. It refers to the log
  // parameter itself, so it must not be called once that pointer has been moved into the client at
  // the end.
  auto write = [&log](LogLevel level, const std::string& message) {
    try {
      log->log(level, message);
    } catch (...) {
    }
  };
  // The views refer to this function's own parameters, which stay alive until it returns. A bad
  // pin does not throw; it comes back as text in pin_error.
  auto config = mivo_api::self_host::SelfHostConfig::create(view(bearer_token), view(pinned_cert_sha256));
  if (config.pin_error) write(LogLevel::error, "pinnedCertSha256 rejected: " + *config.pin_error);
  // Has to come before the API client is built, because config is moved away there.
  write(LogLevel::info, "mivo-core client created for " + base_url +
                            " (self-hosted: " + flag(self_hosted_flag(config)) + ")");
  // The host's transport and token provider are wrapped in bridges, so the API client sees its own
  // interfaces and not the Ffi ones.
  auto api = mivo_api::client::MivoApiClient::new_with_self_host(
      base_url, std::move(platform), std::move(app_version),
      std::make_shared<TransportBridge>(std::move(transport)),
      std::make_shared<TokenBridge>(std::move(tokens)), std::move(config));

  std::shared_ptr<store_ns::Store> store;
  // A failed open leaves store null and creation goes on. Cache calls on that client then throw
  // MivoError Store with the kNoStore text, which names both possible causes.
  if (store_path) {
    try {
      store = store_ns::Store::open(*store_path);
    } catch (const store_ns::StoreError& e) {
      write(LogLevel::error, std::string("store open failed: ") + e.what());
    }
  }

  // The first available storage wins: the opened store, then the host's outbox store, then the
  // JSON file. For example, with store_path and outbox_file_path both given, the file is ignored
  // if the store opens; if the open fails and no host store was passed, the queue lives in the
  // file.
  std::shared_ptr<mivo_sync::store::OutboxStore> storage;
  if (store) {
    storage = store;
  } else if (outbox_store && *outbox_store) {
    storage = std::make_shared<StoreBridge>(std::move(*outbox_store));
  } else if (outbox_file_path) {
    storage = std::make_shared<mivo_sync::file_store::JsonFileOutboxStore>(*outbox_file_path);
  }
  outbox_store.reset();  // an unused host store is released now
  std::unique_ptr<mivo_sync::engine::Outbox> outbox;
  // With no storage at all the outbox stays null, and each outbox method then throws through
  // require_outbox.
  if (storage) {
    // Captures log by value, unlike write above: the outbox keeps this callback after create has
    // returned, so it needs its own share of the sink.
    auto on_refused = [log](const mivo_sync::store::QueuedMutation& record, const SendError& error) {
      try {
        log->log(LogLevel::warn, "outbox refused mutation " + record.id + " (" + record.method + " " +
                                     record.path + "): " + error.display());
      } catch (...) {
        // Logging is best effort.
      }
    };
    // The sender gets a share of the same API client that the new object will hold, so queued
    // mutations and direct requests use one configuration.
    outbox = std::make_unique<mivo_sync::engine::Outbox>(
        std::make_shared<mivo_api::client::OutboxSender>(api), std::move(storage), std::move(on_refused));
  }
  return std::make_shared<MivoClient>(std::move(api), std::move(log), std::move(outbox), std::move(store));
}

// Being noexcept, it would end the process if an exception from the host's sink got out, hence the
// catch-all. The message is built by the caller, outside this guard.
void MivoClient::log(LogLevel level, const std::string& message) const noexcept {
  try {
    log_->log(level, message);
  } catch (...) {
    // Logging is best effort: the operation's own outcome stands.
  }
}

// The reference is valid as long as the client lives, since store_ is never reassigned.
store_ns::Store& MivoClient::require_store() const {
  if (!store_) throw MivoError::Store(kNoStore);
  return *store_;
}

// A missing outbox is reported as Transport, not Store, in line with how from_outbox_error reports
// storage failures of the queue.
mivo_sync::engine::Outbox& MivoClient::require_outbox() const {
  if (!outbox_) throw MivoError::Transport(kNoOutbox);
  return *outbox_;
}

// The return type follows the callable, so the same wrapper serves void writes and reads that
// return rows. Two exception types are caught because the store is also usable as outbox storage.
// Other exceptions pass through unchanged. The callables capture by reference, which is fine
// because they run before this returns.
template <class F>
auto MivoClient::with_store(F&& f) -> decltype(f(std::declval<store_ns::Store&>())) {
  store_ns::Store& store = require_store();
  try {
    return f(store);
  } catch (const store_ns::StoreError& e) {
    throw MivoError::Store(e.what());
  } catch (const mivo_sync::store::OutboxStoreError& e) {
    throw MivoError::Store(e.what());
  }
}

// A missing row is a normal result and gives nullopt; only a missing or failing store throws.
std::optional<FfiCachedBookmark> MivoClient::cache_bookmark(std::string owner_uid, std::string bookmark_id) {
  auto row = with_store([&](store_ns::Store& s) { return s.bookmark(owner_uid, bookmark_id); });
  if (!row) return std::nullopt;
  return to_ffi(std::move(*row));
}

void MivoClient::cache_delete_all_records(std::string owner_uid) {
  with_store([&](store_ns::Store& s) { s.delete_all_records(owner_uid); });
}

std::uint64_t MivoClient::cache_count_bookmarks(std::string owner_uid) {
  return with_store([&](store_ns::Store& s) { return s.count_bookmarks(owner_uid); });
}

void MivoClient::cache_delete_bookmark(std::string owner_uid, std::string bookmark_id) {
  with_store([&](store_ns::Store& s) { s.delete_bookmark(owner_uid, bookmark_id); });
  // Comes after the write on purpose. If the change were announced first, a suggest_links call on
  // another thread could load the old rows in between and keep them as current. A failed write
  // throws before reaching this line.
  suggestions_.bookmarks_changed();
}

void MivoClient::cache_delete_record(std::string owner_uid, std::string collection, std::string record_id) {
  with_store([&](store_ns::Store& s) { s.delete_record(owner_uid, collection, record_id); });
}

void MivoClient::cache_delete_records(std::optional<std::string> owner_uid, std::string collection) {
  with_store([&](store_ns::Store& s) { s.delete_records(owner_uid, collection); });
}

std::vector<FfiCachedBookmark> MivoClient::cache_load_bookmarks(std::string owner_uid, std::uint32_t limit) {
  return to_ffi_list(with_store([&](store_ns::Store& s) { return s.load_bookmarks(owner_uid, limit); }));
}

std::vector<FfiCachedBookmark> MivoClient::cache_load_bookmarks_after(std::string owner_uid,
                                                                      double created_at_epoch_secs,
                                                                      std::string bookmark_id,
                                                                      std::uint32_t limit) {
  return to_ffi_list(with_store([&](store_ns::Store& s) {
    return s.load_bookmarks_after(owner_uid, created_at_epoch_secs, bookmark_id, limit);
  }));
}

std::vector<FfiCachedRecord> MivoClient::cache_load_records(std::string owner_uid, std::string collection,
                                                            std::uint32_t limit) {
  return to_ffi_list(
      with_store([&](store_ns::Store& s) { return s.load_records(owner_uid, collection, limit); }));
}

// The rows are converted before the store is entered and stay in this frame, so the callable can
// refer to them during the call.
void MivoClient::cache_merge_bookmarks(std::string owner_uid, std::vector<FfiCachedBookmark> bookmarks) {
  auto rows = from_ffi_list(std::move(bookmarks));
  with_store([&](store_ns::Store& s) { s.merge_bookmarks(owner_uid, rows); });
  suggestions_.bookmarks_changed();
}

void MivoClient::cache_prune_expired_records(double now_epoch_secs) {
  with_store([&](store_ns::Store& s) { s.prune_expired_records(now_epoch_secs); });
}

std::optional<FfiCachedRecord> MivoClient::cache_record(std::string owner_uid, std::string collection,
                                                        std::string record_id) {
  auto row = with_store([&](store_ns::Store& s) { return s.record(owner_uid, collection, record_id); });
  if (!row) return std::nullopt;
  return to_ffi(std::move(*row));
}

// Like the merge, it announces the change even when the list is empty, because replacing with
// nothing can still alter the cached set.
void MivoClient::cache_replace_bookmarks(std::string owner_uid, std::vector<FfiCachedBookmark> bookmarks) {
  auto rows = from_ffi_list(std::move(bookmarks));
  with_store([&](store_ns::Store& s) { s.replace_bookmarks(owner_uid, rows); });
  suggestions_.bookmarks_changed();
}

void MivoClient::cache_replace_records(std::string owner_uid, std::string collection,
                                       std::vector<FfiCachedRecord> records) {
  auto rows = from_ffi_list(std::move(records));
  with_store([&](store_ns::Store& s) { s.replace_records(owner_uid, collection, rows); });
}

std::vector<FfiCachedBookmark> MivoClient::cache_search_bookmarks(std::string owner_uid, std::string query,
                                                                  std::vector<std::string> expansions,
                                                                  std::uint32_t limit,
                                                                  bool allow_prefix_matching) {
  return to_ffi_list(with_store([&](store_ns::Store& s) {
    return s.search_bookmarks(owner_uid, query, expansions, limit, allow_prefix_matching);
  }));
}

void MivoClient::cache_upsert_bookmark(std::string owner_uid, FfiCachedBookmark bookmark) {
  auto row = from_ffi(std::move(bookmark));
  with_store([&](store_ns::Store& s) { s.upsert_bookmark(owner_uid, row); });
  suggestions_.bookmarks_changed();
}

void MivoClient::cache_upsert_record(std::string owner_uid, std::string collection, FfiCachedRecord record) {
  auto row = from_ffi(std::move(record));
  with_store([&](store_ns::Store& s) { s.upsert_record(owner_uid, collection, row); });
}

// The validity limit is handed to the store as an absolute time in epoch seconds, not as a
// duration. No matching entry gives nullopt, so the caller has to be ready to obtain a URL another
// way.
std::optional<FfiCachedMediaUrl> MivoClient::cached_media_url(std::string owner_uid,
                                                              std::string media_object_id,
                                                              std::string variant,
                                                              double minimum_validity_epoch_secs) {
  auto row = with_store([&](store_ns::Store& s) {
    return s.media_url(owner_uid, media_object_id, variant, minimum_validity_epoch_secs);
  });
  if (!row) return std::nullopt;
  return to_ffi(std::move(*row));
}

void MivoClient::clear_cached_data(std::optional<std::string> owner_uid) {
  // Responses under way for the cleared owners must not land in the emptied cache.
  api_->note_cache_cleared(view(owner_uid));
  // On a client without a store this throws, but the API client has been notified by then; the
  // order must stay so that late responses are already covered when the rows go.
  with_store([&](store_ns::Store& s) { s.clear_cached_data(owner_uid); });
  // The cached bookmarks are gone, so the suggestion candidates built from them are too.
  suggestions_.bookmarks_changed();
}

void MivoClient::configure_http_cache(std::vector<FfiHttpCacheRule> rules,
                                      std::vector<FfiHttpInvalidationRule> invalidations) {
  // Checked before anything is converted or passed on, so a client without a store keeps its
  // present HTTP cache setup.
  if (!store_) throw MivoError::Store("http cache requires a store_path");
  mivo_api::http_cache::HttpCacheRules converted;
  for (auto& r : rules) {
    converted.rules.push_back(
        {std::move(r.path), r.prefix, std::move(r.namespace_), r.fresh_secs, r.stale_secs});
  }
  for (auto& r : invalidations) {
    converted.invalidations.push_back({std::move(r.path), r.prefix, std::move(r.namespaces)});
  }
  // The storage adapter is given the shared pointer, not a reference, because the API client may
  // be held elsewhere through api() and can outlive this object.
  api_->configure_http_cache(std::move(converted), std::make_shared<StoreHttpCacheStorage>(store_));
}

void MivoClient::delete_media_urls(std::string owner_uid, std::optional<std::string> media_object_id) {
  with_store([&](store_ns::Store& s) { s.delete_media_urls(owner_uid, media_object_id); });
}

void MivoClient::store_media_url(std::string owner_uid, FfiCachedMediaUrl entry) {
  store_ns::CachedMediaUrl row{std::move(entry.media_object_id), std::move(entry.variant),
                               std::move(entry.url), entry.valid_until_epoch_secs};
  with_store([&](store_ns::Store& s) { s.store_media_url(owner_uid, row); });
}

// The suggestion cache is handed a loader instead of rows, so it can decide whether the store has
// to be read. A store failure inside the loader is already a MivoError when it leaves with_store.
std::vector<FfiLinkSuggestion> MivoClient::suggest_links(std::string owner_uid, std::string context,
                                                         std::vector<std::string> exclude_bookmark_ids,
                                                         std::vector<FfiNoteCandidate> notes,
                                                         std::uint32_t limit) {
  auto load = [this](std::string_view owner, std::uint32_t row_limit) {
    auto rows =
        with_store([&](store_ns::Store& s) { return s.load_bookmarks(std::string(owner), row_limit); });
    std::vector<mivo_notes::suggest::BookmarkCandidate> candidates;
    candidates.reserve(rows.size());
    // The fields only view into the row, so each candidate is built while rows is still alive.
    for (const auto& row : rows) {
      mivo_notes::suggest::CachedBookmarkFields fields;
      fields.id = row.id;
      fields.title = view(row.title);
      fields.summary = view(row.summary);
      fields.tags = view(row.tags);
      fields.caption = view(row.caption);
      fields.category = view(row.category);
      // The payload is raw bytes with no terminator, so the view needs the explicit size.
      fields.payload =
          std::string_view(reinterpret_cast<const char*>(row.payload.data()), row.payload.size());
      candidates.push_back(mivo_notes::suggest::bookmark_candidate(fields));
    }
    return candidates;
  };
  std::vector<mivo_notes::suggest::NoteCandidate> note_candidates;
  note_candidates.reserve(notes.size());
  for (auto& n : notes) {
    note_candidates.push_back({std::move(n.id), std::move(n.title), std::move(n.tags), std::move(n.body)});
  }
  auto found =
      suggestions_.suggest_links(load, owner_uid, context, exclude_bookmark_ids, note_candidates, limit);
  std::vector<FfiLinkSuggestion> out;
  out.reserve(found.size());
  // Any kind other than Note is reported as a bookmark, so a further kind would need its own
  // branch here.
  for (auto& s : found) {
    out.push_back(FfiLinkSuggestion{std::move(s.id),
                                    s.kind == mivo_notes::suggest::SuggestionKind::Note
                                        ? FfiSuggestionKind::note
                                        : FfiSuggestionKind::bookmark,
                                    std::move(s.title), s.score, std::move(s.reasons)});
  }
  return out;
}

FfiDrainSummary MivoClient::drain_outbox(std::string owner_uid) {
  auto& outbox = require_outbox();
  mivo_sync::engine::DrainSummary summary;
  try {
    summary = outbox.drain(owner_uid);
  } catch (const OutboxError& e) {
    throw from_outbox_error(e);
  }
  // A drain that moved nothing is not logged, even if it stopped on a transient failure; that is
  // visible only in the returned summary. With 3 applied and 1 discarded the line reads "outbox
  // drain: 3 applied, 1 discarded, stopped=false".
  if (summary.applied != 0 || summary.discarded != 0) {
    log(LogLevel::info, "outbox drain: " + std::to_string(summary.applied) + " applied, " +
                            std::to_string(summary.discarded) +
                            " discarded, stopped=" + flag(summary.stopped_on_transient));
  }
  return FfiDrainSummary{summary.applied, summary.discarded, summary.stopped_on_transient};
}

std::vector<FfiQueuedMutation> MivoClient::refused_mutations(std::string owner_uid) {
  auto& outbox = require_outbox();
  std::vector<mivo_sync::store::QueuedMutation> records;
  try {
    records = outbox.refused(owner_uid);
  } catch (const OutboxError& e) {
    throw from_outbox_error(e);
  }
  std::vector<FfiQueuedMutation> out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(to_ffi(record));
  return out;
}

void MivoClient::clear_refused_mutations(std::string owner_uid) {
  auto& outbox = require_outbox();
  try {
    outbox.clear_refused(owner_uid);
  } catch (const OutboxError& e) {
    throw from_outbox_error(e);
  }
}

std::uint32_t MivoClient::outbox_pending_count(std::string owner_uid) {
  auto& outbox = require_outbox();
  try {
    return outbox.pending_count(owner_uid);
  } catch (const OutboxError& e) {
    throw from_outbox_error(e);
  }
}

// Returns applied or enqueued; being queued is a success for the caller, and only an OutboxError
// becomes an exception.
FfiMutationOutcome MivoClient::perform_or_enqueue(std::string owner_uid, std::string method, std::string path,
                                                  std::optional<std::string> body_json,
                                                  std::optional<std::string> idempotency_key) {
  auto& outbox = require_outbox();
  mivo_sync::engine::MutationOutcome outcome;
  try {
    // The arguments are not moved, because method and path are still needed for the log lines
    // below.
    outcome = outbox.perform_or_enqueue(owner_uid, method, path, body_json, idempotency_key);
  } catch (const OutboxError& e) {
    log(LogLevel::warn, "mutation " + method + " " + path + " failed: " + e.what());
    throw from_outbox_error(e);
  }
  if (outcome == mivo_sync::engine::MutationOutcome::Enqueued) {
    log(LogLevel::info, "queued offline mutation " + method + " " + path);
    return FfiMutationOutcome::enqueued;
  }
  return FfiMutationOutcome::applied;
}

// Shared ending of the three feed requests. The label in what goes into the log line only; the
// thrown error does not contain it.
FfiFeedPage MivoClient::page_result(const char* what,
                                    mivo_api::Expected<mivo_api::client::BookmarkPage, ApiError> page) {
  if (!page) {
    log(LogLevel::warn, std::string(what) + " failed: " + page.error().display());
    throw to_mivo_error(page.error());
  }
  FfiFeedPage out;
  out.bookmarks.reserve(page->items.size());
  // The page belongs to this function, so its previews and cursor are moved out instead of copied.
  // Server order is kept.
  for (auto& preview : page->items)
    out.bookmarks.push_back(to_ffi(mivo_api::feed::to_feed_bookmark(std::move(preview))));
  out.next_cursor = std::move(page->next_cursor);
  return out;
}

FfiFeedPage MivoClient::list_bookmarks(std::optional<std::string> cursor, std::optional<std::uint32_t> limit,
                                       FfiFeedListOptions options) {
  return page_result("list_bookmarks", api_->list_bookmarks(cursor, limit, from_ffi(std::move(options))));
}

FfiFeedPage MivoClient::load_feed(std::optional<std::string> cursor, std::uint32_t limit,
                                  bool include_thumbnail_read_urls) {
  return page_result("load_feed", api_->load_feed(cursor, limit, include_thumbnail_read_urls));
}

FfiFeedPage MivoClient::load_home_feed(std::optional<std::string> cursor, std::optional<std::uint32_t> limit,
                                       FfiFeedListOptions options) {
  // Failures are logged under "load_home", not under this method's name, which matters when
  // searching the logs.
  return page_result("load_home", api_->load_home(cursor, limit, from_ffi(std::move(options))));
}

// Writes the pulled changes straight into the store through the sink, so a store is required
// before any request is made.
SyncPullReport MivoClient::sync_pull() {
  if (!store_) throw MivoError::Store("no store configured");
  StoreSyncCache sink(store_);
  auto result = api_->sync_pull(sink);
  if (!result) {
    const auto& e = result.error();
    // Failures of the request keep their API case, such as Http with its status; the remaining
    // kinds are reported as Store.
    if (e.kind() == mivo_api::sync_pull::SyncError::Kind::Api) throw to_mivo_error(e.api_error());
    throw MivoError::Store(e.message());
  }
  auto& r = *result;
  // Tests the overall counts because removals are not split by type: with applied 0 and removed 2
  // the candidates may hold deleted bookmarks. A pull that changed nothing leaves the suggestion
  // cache as it is.
  if (r.applied != 0 || r.removed != 0) suggestions_.bookmarks_changed();
  return SyncPullReport{r.applied,
                        r.removed,
                        r.bookmarks_applied,
                        r.records_applied,
                        r.collections_applied,
                        r.memberships_applied,
                        std::move(r.invalidated_namespaces)};
}

void MivoClient::http_cache_invalidate(std::string mutation_path) {
  api_->invalidate_for_mutation_path(mutation_path);
}

// Looks at the bearer token alone, so a client with only a pin gives false here, although
// self_hosted_flag gives true for it.
bool MivoClient::is_self_hosted() { return api_->self_host_config().bearer_token.has_value(); }

std::optional<std::string> MivoClient::pinned_cert_sha256() { return api_->pinned_cert_sha256(); }

void MivoClient::set_active_owner(std::optional<std::string> owner_uid) {
  api_->set_active_owner(std::move(owner_uid));
}

// Builds a whole new configuration from the two arguments. A caller changing only the token must
// pass the current pin again, or the new configuration has none.
void MivoClient::set_self_host_config(std::optional<std::string> bearer_token,
                                      std::optional<std::string> pinned_cert_sha256) {
  auto config = mivo_api::self_host::SelfHostConfig::create(view(bearer_token), view(pinned_cert_sha256));
  if (config.pin_error) log(LogLevel::error, "pinnedCertSha256 rejected: " + *config.pin_error);
  log(LogLevel::info, std::string("mivo-core self-host config updated (self-hosted: ") +
                          flag(self_hosted_flag(config)) + ")");
  // Must stay last, since the log lines above still read config. A rejected pin does not stop the
  // update; pin_error travels along to the API client.
  api_->set_self_host_config(std::move(config));
}

}  // namespace mivo_ffi
