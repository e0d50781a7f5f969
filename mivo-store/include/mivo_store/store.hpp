// The core's local cache database: cached bookmarks with full-text search,
// cached records, signed media URLs, change-feed watermarks and the tables of
// queued and refused mutations.
//
// One Store owns one SQLite file in write-ahead-log mode: a writer connection
// that serialises every write, and up to four read-only connections for reads.
// Every method may be called from any thread at the same time; each runs on the
// caller's thread and blocks it. Store::open is the only place where the schema
// is created or upgraded.
//
// Errors: store operations throw StoreError; the outbox operations throw
// mivo_sync::store::OutboxStoreError carrying the bare SQLite text. A connection whose
// holder failed in an unexpected way is poisoned and never used again; waiting
// on it throws InternalError.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_sync/store.hpp"

namespace mivo_sql {
class Connection;
class Statement;
}  // namespace mivo_sql

namespace mivo_store::store {

// The error of every cache-store operation. what() is the display text:
// "store: " + message for the SQLite form, "could not open the Mivo cache: " +
// message for the Open form.
class StoreError : public std::runtime_error {
 public:
  enum class Kind { Sqlite, Open };

  static StoreError sqlite(int code, std::string message);
  static StoreError open(std::string message);

  Kind kind() const { return kind_; }
  int sqlite_code() const { return code_; }  // 0 for the Open form
  const std::string& message() const { return message_; }

 private:
  StoreError(Kind kind, int code, std::string message, const std::string& display)
      : std::runtime_error(display), kind_(kind), code_(code), message_(std::move(message)) {}
  Kind kind_;
  int code_;
  std::string message_;
};

// A connection was poisoned by an earlier unexpected failure of its holder.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct CachedBookmark {
  std::string id;
  double created_at_epoch_secs = 0;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> tags;
  std::optional<std::string> caption;
  std::optional<std::string> note;
  std::optional<std::string> category;
  std::vector<std::uint8_t> payload;  // the server's JSON document, never parsed by the store

  bool operator==(const CachedBookmark&) const = default;
};

struct CachedRecord {
  std::string id;
  std::vector<std::uint8_t> payload;
  std::optional<double> expires_at_epoch_secs;  // absent: never expires

  bool operator==(const CachedRecord&) const = default;
};

struct CachedMediaUrl {
  std::string media_object_id;
  std::string variant;
  std::string url;
  double valid_until_epoch_secs = 0;

  bool operator==(const CachedMediaUrl&) const = default;
};

// Seconds since the Unix epoch with fraction; 0.0 before the epoch.
using Clock = std::function<double()>;
double system_clock_now();

class Store final : public mivo_sync::store::OutboxStore {
 public:
  struct Slot;

  // Exclusive hold of one connection, released when the hold ends.
  class Connection {
   public:
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    mivo_sql::Connection& get() const;
    // Marks the connection unusable for good, for a holder that failed in a
    // way that may have left it in an unknown state.
    void poison();

   private:
    friend class Store;
    explicit Connection(Slot* slot);
    Slot* slot_;
  };

  // Opens (creating when missing) the cache database at `path`, creates or
  // upgrades its schema and opens the read connections. The folder must
  // exist. Throws StoreError of the Open form. `clock` supplies the times the
  // store writes itself.
  static std::shared_ptr<Store> open(std::string_view path, Clock clock = system_clock_now);

  // Use open(); the private key keeps construction to it.
  struct OpenKey;
  Store(OpenKey, mivo_sql::Connection writer, Clock clock);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() override;

  // A read connection: a free reader, else the reader picked in rotation,
  // else (without readers) the writer. Never used to write.
  Connection connection();
  std::size_t reader_count() const { return readers_.size(); }

  // Cached bookmarks; every operation is confined to `owner_uid`.
  std::vector<CachedBookmark> load_bookmarks(const std::string& owner_uid, std::uint32_t limit);
  // The next `limit` in the same order after the bookmark at (`created_at`, `bookmark_id`), which
  // need not exist any more: a long list is read page by page, each page started where the last
  // one ended, so writes between pages neither repeat nor skip a bookmark older than that point.
  std::vector<CachedBookmark> load_bookmarks_after(const std::string& owner_uid, double created_at,
                                                   const std::string& bookmark_id, std::uint32_t limit);
  // How many bookmarks `owner_uid` has cached, read from the index without any payload.
  std::uint64_t count_bookmarks(const std::string& owner_uid);
  std::optional<CachedBookmark> bookmark(const std::string& owner_uid, const std::string& bookmark_id);
  // Inserts, or replaces every column when the payload differs byte-wise; an
  // identical payload changes nothing.
  void upsert_bookmark(const std::string& owner_uid, const CachedBookmark& bookmark);
  // Upserts all in one transaction; other bookmarks stay.
  void merge_bookmarks(const std::string& owner_uid, const std::vector<CachedBookmark>& bookmarks);
  // Upserts all and deletes the owner's others, in one transaction.
  void replace_bookmarks(const std::string& owner_uid, const std::vector<CachedBookmark>& bookmarks);
  void delete_bookmark(const std::string& owner_uid, const std::string& bookmark_id);

  // Ranked full-text search over the owner's bookmarks, best first; the
  // expansions widen the query through reciprocal-rank fusion.
  std::vector<CachedBookmark> search_bookmarks(const std::string& owner_uid, std::string_view query,
                                               const std::vector<std::string>& expansions,
                                               std::uint32_t limit, bool allow_prefix_matching);

  // Cached records, grouped in named collections.
  std::vector<CachedRecord> load_records(const std::string& owner_uid, const std::string& collection,
                                         std::uint32_t limit);
  std::optional<CachedRecord> record(const std::string& owner_uid, const std::string& collection,
                                     const std::string& record_id);
  void upsert_record(const std::string& owner_uid, const std::string& collection, const CachedRecord& record);
  void replace_records(const std::string& owner_uid, const std::string& collection,
                       const std::vector<CachedRecord>& records);
  void delete_record(const std::string& owner_uid, const std::string& collection,
                     const std::string& record_id);
  // Without an owner, empties the collection for every owner.
  void delete_records(const std::optional<std::string>& owner_uid, const std::string& collection);
  void delete_all_records(const std::string& owner_uid);
  // Deletes records of every owner whose expiry is at or before `now`.
  void prune_expired_records(double now_epoch_secs);

  // Signed media URLs.
  std::optional<CachedMediaUrl> media_url(const std::string& owner_uid, const std::string& media_object_id,
                                          const std::string& variant, double now_epoch_secs);
  void store_media_url(const std::string& owner_uid, const CachedMediaUrl& url);
  void delete_media_urls(const std::string& owner_uid, const std::optional<std::string>& media_object_id);

  // Empties bookmarks, records and media URLs (of one owner, or of everyone);
  // watermarks and queued mutations stay.
  void clear_cached_data(const std::optional<std::string>& owner_uid);

  // Change-feed positions per owner and server.
  std::optional<std::int64_t> sync_watermark(const std::string& owner_uid, const std::string& server_key);
  void set_sync_watermark(const std::string& owner_uid, const std::string& server_key, std::int64_t since_ms);

  // The table outbox (mivo_sync::store::OutboxStore).
  void enqueue(mivo_sync::store::QueuedMutation mutation) override;
  std::vector<mivo_sync::store::QueuedMutation> pending(const std::string& owner_uid,
                                                        std::uint32_t limit) override;
  void complete(const std::string& id, const std::string& owner_uid) override;
  void record_failure(const std::string& id, const std::string& owner_uid, const std::string& error) override;
  void refuse(const mivo_sync::store::QueuedMutation& record, const std::string& error) override;
  std::vector<mivo_sync::store::QueuedMutation> refused(const std::string& owner_uid,
                                                        std::uint32_t limit) override;
  void clear_refused(const std::string& owner_uid) override;

 private:
  Connection lock_writer();

  std::vector<std::unique_ptr<Slot>> readers_;
  std::unique_ptr<Slot> writer_;
  std::atomic<std::size_t> next_reader_{0};
  Clock clock_;
};

// Reads a row whose first nine columns are bookmark_id, created_at, title,
// summary, tags, caption, note, category and payload. Throws StoreError.
CachedBookmark decode_bookmark_row(const mivo_sql::Statement& statement);

}  // namespace mivo_store::store
