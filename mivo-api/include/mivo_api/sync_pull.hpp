// The change sink of the change-feed pull and the application of one feed page.
// apply_changes is a pure function of its arguments apart from the sink calls; the sink
// is called on the puller's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_api/error.hpp"
#include "mivo_api/expected.hpp"

namespace mivo_api::sync_pull {

// One bookmark of the feed as the cache keeps it.
struct ChangedBookmark {
  std::string id;
  double created_at_epoch_secs = 0;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> tags;
  std::optional<std::string> caption;
  std::optional<std::string> note;
  std::optional<std::string> category;
  std::string payload;  // the whole feed element as canonical JSON
};

// Each operation fails with a message text.
class SyncCache {
 public:
  virtual ~SyncCache() = default;
  virtual Expected<std::optional<std::int64_t>, std::string> sync_watermark(std::string_view owner,
                                                                            std::string_view server_key) = 0;
  virtual Expected<void, std::string> set_sync_watermark(std::string_view owner, std::string_view server_key,
                                                         std::int64_t since) = 0;
  virtual Expected<void, std::string> apply_bookmark(std::string_view owner,
                                                     const ChangedBookmark& bookmark) = 0;
  virtual Expected<void, std::string> remove_bookmark(std::string_view owner, std::string_view id) = 0;
  virtual Expected<void, std::string> apply_record(std::string_view owner, std::string_view collection,
                                                   std::string_view id, std::string_view payload) = 0;
  virtual Expected<void, std::string> remove_record(std::string_view owner, std::string_view collection,
                                                    std::string_view id) = 0;
};

struct SyncPullReport {
  std::uint32_t applied = 0;
  std::uint32_t removed = 0;
  std::uint32_t bookmarks_applied = 0;
  std::uint32_t records_applied = 0;
  std::uint32_t collections_applied = 0;
  std::uint32_t memberships_applied = 0;
  std::vector<std::string> invalidated_namespaces;
  friend bool operator==(const SyncPullReport&, const SyncPullReport&) = default;
};

// Failure of a pull: a request or body that failed, or a sink operation that failed.
class SyncError {
 public:
  enum class Kind { Api, Store };
  static SyncError api(error::ApiError e) { return SyncError(Kind::Api, std::move(e), {}); }
  static SyncError store(std::string message) { return SyncError(Kind::Store, {}, std::move(message)); }
  SyncError() = default;

  Kind kind() const { return kind_; }
  const error::ApiError& api_error() const { return api_; }
  const std::string& message() const { return message_; }
  std::string display() const { return kind_ == Kind::Api ? api_.display() : message_; }

 private:
  SyncError(Kind kind, error::ApiError api, std::string message)
      : kind_(kind), api_(std::move(api)), message_(std::move(message)) {}
  Kind kind_ = Kind::Store;
  error::ApiError api_;
  std::string message_;
};

struct ApplyOutcome {
  std::uint64_t entries = 0;  // total length of the seven feed arrays
  bool bookmarks_changed = false;
  bool collections_changed = false;
};

inline constexpr std::string_view kCustomCollections = "mivo.customCollections";
inline constexpr std::string_view kCustomCollectionItems = "mivo.customCollectionItems";
// Collections reserved for cached HTTP responses; feed records never land there.
inline constexpr std::string_view kResponseCachePrefix = "core.http.";

// Applies one parsed /sync/changes page through the sink, adding to `report`. Stops at
// the first sink failure; what was written before it stays written.
Expected<ApplyOutcome, SyncError> apply_changes(const nlohmann::json& page, std::string_view owner,
                                                SyncCache& sink, SyncPullReport& report);

// Seconds since the Unix epoch of a feed "createdAt" value; 0 when unreadable.
double created_at_epoch_secs(const nlohmann::json* value);

}  // namespace mivo_api::sync_pull
