// The ranked orders of full-text searches that are being paged, kept so that a later page is cut from
// the order instead of ranking every match again (a broad search ranks thousands of matches a page).
//
// An order is kept with the state of the store it was read from (an SQLite snapshot of the WAL file)
// and serves only a read of that same state, whichever connection or process wrote last. A search is
// read whole only once it is paged over a state that stays: its first page marks it, and a page whose
// state differs from the marked one marks it again instead, so searches paged while writes go on keep
// ranking page by page. Orders take at most `budget` bytes together; one that would take more is not
// kept, nor read whole again while its mark stays.
//
// Thread safety: any thread; a mutex of its own guards the marks and orders. Orders handed out are
// immutable and stay valid while held.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_base/mutex.hpp"

namespace mivo_server_store::store {

class Connection;

// The state a read transaction of `c` sees (none outside WAL mode or a read transaction): a WAL
// snapshot, or the database file alone while no commit has reached the WAL.
class StoreState {
 public:
  static std::optional<StoreState> of(Connection& c);
  bool operator==(const StoreState& other) const;

 private:
  explicit StoreState(std::shared_ptr<sqlite3_snapshot> snapshot) : snapshot_(std::move(snapshot)) {}
  std::shared_ptr<sqlite3_snapshot> snapshot_;
};

// Every match of one search, best first: rank ascending, then newest first, then id descending.
class RankedOrder {
 public:
  struct Hit {
    double score;
    double created_at;
    std::int64_t rowid;
    std::uint32_t id_at;
    std::uint32_t id_size;
  };
  void add(double score, double created_at, std::int64_t rowid, std::string_view id);
  void sort();
  std::size_t size() const noexcept { return hits_.size(); }
  const Hit& operator[](std::size_t i) const { return hits_[i]; }
  std::string_view id(const Hit& hit) const { return std::string_view(ids_).substr(hit.id_at, hit.id_size); }
  // The position of the first hit after (score, created_at, id) in the order.
  std::size_t after(double score, double created_at, std::string_view id) const;
  std::size_t bytes() const noexcept { return hits_.size() * sizeof(Hit) + ids_.size(); }

 private:
  bool before(const Hit& a, double score, double created_at, std::string_view id) const;
  std::vector<Hit> hits_;
  std::string ids_;
};

class RankedOrders {
 public:
  struct Key {
    std::string expression;
    std::optional<std::string> category;
    std::optional<std::string> type;
    bool operator==(const Key&) const = default;
  };

  // About 120,000 matches with 36-character ids.
  static constexpr std::size_t kDefaultBudget = std::size_t{8} << 20;
  static constexpr std::size_t kMarks = 32;

  explicit RankedOrders(std::size_t budget = kDefaultBudget) : budget_(budget) {}

  // A first page of `key` was asked: its next page may read the order whole.
  void mark(const Key& key);

  // What a later page of `key` over `state` does: the kept order when it is of that state; otherwise
  // read the order whole (`read_whole`) when `key` was marked for that state or by its first page, or
  // rank the page alone (neither), marking `key` for `state`.
  struct Use {
    std::shared_ptr<const RankedOrder> order;
    bool read_whole = false;
  };
  Use use(const Key& key, const StoreState& state);

  // Keeps `order`, read whole over `state`, when it fits the budget (dropping the least recently used
  // orders to make room); otherwise remembers that `key`'s order is too large.
  void keep(const Key& key, const StoreState& state, std::shared_ptr<const RankedOrder> order);
  // The byte count an order read whole may reach before it is given up.
  std::size_t budget() const noexcept { return budget_.load(); }
  void set_budget(std::size_t bytes);
  // `key`'s order is too large to keep: it is not read whole again while its mark stays.
  void too_large(const Key& key);
  // Forgets `key` (its kept order disagreed with the rows it names).
  void drop(const Key& key);
  // A search of `key` run at once on a caller's thread ran out of its work there: while `key` stays
  // among the searches remembered, `runs_long` says so and the next one goes straight to a long read.
  void ran_out_at_once(const Key& key);
  // A search of `key` did work that fits a run at once: the next one is tried at once again.
  void fits_at_once(const Key& key);
  bool runs_long(const Key& key) const;

  std::size_t kept_bytes() const;

 private:
  struct Entry {
    Key key;
    std::optional<StoreState> marked;  // the state the last page saw; none: marked by a first page
    std::shared_ptr<const RankedOrder> order;
    std::optional<StoreState> order_state;  // the state `order` was read from
    bool too_large = false;
    bool runs_long = false;
    bool unpaged = false;  // remembered for its cost alone: no page has marked it yet
  };
  // The entry of `key` moved to the front (most recently used), or a new one there (`*made` says which).
  Entry& touch(const Key& key, bool* made = nullptr) REQUIRES(mutex_);
  // Marks `e`'s order too large and lets go of what it kept.
  static void give_up(Entry& e);
  void trim() REQUIRES(mutex_);

  std::atomic<std::size_t> budget_;
  mutable mivo_base::Mutex mutex_;
  std::list<Entry> entries_ GUARDED_BY(mutex_);  // most recently used first
};

}  // namespace mivo_server_store::store
