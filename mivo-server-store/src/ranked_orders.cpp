/*
 * Decides, for each paged search, whether a page is cut from a kept order, triggers a whole read,
 * or is ranked alone. StoreState identifies what a read transaction sees, RankedOrder holds the
 * sorted matches, and RankedOrders maps search keys to both in a list with the most recently used
 * first. A caller asks use() and, when told to read whole, builds an order with add(), calls
 * sort(), and hands it to keep() or reports too_large(). The list is changed only under the mutex.
 */
#include "ranked_orders.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "mivo_base/mutex.hpp"
#include "sql.hpp"

namespace mivo_server_store::store {

std::optional<StoreState> StoreState::of(Connection& c) {
  sqlite3_snapshot* raw = nullptr;
  const int rc = sqlite3_snapshot_get(c.handle(), "main", &raw);
  if (rc == SQLITE_OK && raw != nullptr)
    return StoreState(std::shared_ptr<sqlite3_snapshot>(raw, &sqlite3_snapshot_free));
  // No commit has reached the WAL file since it was made (a store just opened): the store is its
  // database file, which no write changes without first giving the WAL a frame, and the WAL stays
  // while the store holds its connections. That state is one state.
  if (rc == SQLITE_ERROR) {
    auto mode = c.prepare("PRAGMA journal_mode");
    // SQLITE_ERROR alone does not prove this case, so the journal mode is checked; a null snapshot
    // then stands for the database file alone.
    if (mode.step() && mode.as_text(0) == "wal") return StoreState(nullptr);
  }
  return std::nullopt;
}

bool StoreState::operator==(const StoreState& other) const {
  // Two states without a snapshot are equal; one with and one without differ.
  if (!snapshot_ || !other.snapshot_) return !snapshot_ && !other.snapshot_;
  // The same WAL header: the same restart of the WAL file, the same last frame and its checksums.
  // Every commit appends frames, so equal headers are equal contents.
  return sqlite3_snapshot_cmp(snapshot_.get(), other.snapshot_.get()) == 0 &&
         std::memcmp(snapshot_->hidden, other.snapshot_->hidden, sizeof snapshot_->hidden) == 0;
}

// ---- RankedOrder ----

void RankedOrder::add(double score, double created_at, std::int64_t rowid, std::string_view id) {
  const auto at = ids_.size();
  // Offsets into the shared id string are 32-bit. The check precedes both appends, so a throw
  // leaves the order unchanged.
  if (at > std::numeric_limits<std::uint32_t>::max() - id.size())
    throw std::length_error("ranked order too long");
  ids_.append(id);
  hits_.push_back(
      {score, created_at, rowid, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(id.size())});
}

bool RankedOrder::before(const Hit& a, double score, double created_at, std::string_view id) const {
  if (a.score != score) return a.score < score;
  if (a.created_at != created_at) return a.created_at > created_at;
  // Equal ids give false, which keeps the ordering strict, as std::sort requires.
  return this->id(a) > id;  // byte order, as SQLite compares text
}

void RankedOrder::sort() {
  std::sort(hits_.begin(), hits_.end(),
            [&](const Hit& a, const Hit& b) { return before(a, b.score, b.created_at, id(b)); });
  hits_.shrink_to_fit();
  ids_.shrink_to_fit();
}

std::size_t RankedOrder::after(double score, double created_at, std::string_view id) const {
  // The first hit that the cursor's row is before.
  const auto it = std::partition_point(hits_.begin(), hits_.end(), [&](const Hit& hit) {
    return before(hit, score, created_at, id) ||
           (hit.score == score && hit.created_at == created_at && this->id(hit) == id);
  });
  return static_cast<std::size_t>(it - hits_.begin());
}

// ---- RankedOrders ----

RankedOrders::Entry& RankedOrders::touch(const Key& key, bool* made) {
  const auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (made) *made = it == entries_.end();
  if (it != entries_.end()) {
    // Splicing moves the node without copying it, so the entry and its order stay intact.
    entries_.splice(entries_.begin(), entries_, it);
  } else {
    entries_.push_front(Entry{key, std::nullopt, nullptr, std::nullopt, false, false, false});
    trim();
  }
  return entries_.front();
}

void RankedOrders::give_up(Entry& e) {
  e.too_large = true;
  e.order.reset();
  e.order_state.reset();
}

void RankedOrders::trim() {
  while (entries_.size() > kMarks) entries_.pop_back();
  std::size_t bytes = 0;
  for (auto& e : entries_) {
    if (!e.order) continue;
    // Recent orders claim the budget first, and a smaller older one may still fit: with a budget
    // of 8 and sizes 5, 4, 3, the 4 is let go and the 3 stays. Its entry and mark remain.
    if (bytes + e.order->bytes() > budget_.load()) {
      e.order.reset();
      e.order_state.reset();
    } else {
      bytes += e.order->bytes();
    }
  }
}

void RankedOrders::set_budget(std::size_t bytes) {
  const mivo_base::MutexLock lock(mutex_);
  budget_.store(bytes);
  trim();
}

void RankedOrders::mark(const Key& key) {
  const mivo_base::MutexLock lock(mutex_);
  Entry& e = touch(key);
  // An empty mark lets the next page read whole over whatever state it sees. A kept order is left
  // alone, as it may still match.
  e.marked.reset();
  e.unpaged = false;
}

void RankedOrders::ran_out_at_once(const Key& key) {
  const mivo_base::MutexLock lock(mutex_);
  bool made = false;
  Entry& e = touch(key, &made);
  e.runs_long = true;
  // Only a new entry is flagged; an existing one keeps the mark its pages gave it.
  if (made) e.unpaged = true;
}

void RankedOrders::fits_at_once(const Key& key) {
  const mivo_base::MutexLock lock(mutex_);
  // Searched without touch(), so this neither creates an entry nor changes which is most recently
  // used.
  for (auto& e : entries_)
    if (e.key == key) e.runs_long = false;
}

bool RankedOrders::runs_long(const Key& key) const {
  const mivo_base::MutexLock lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.runs_long && e.key == key; });
}

RankedOrders::Use RankedOrders::use(const Key& key, const StoreState& state) {
  const mivo_base::MutexLock lock(mutex_);
  bool made = false;
  Entry& e = touch(key, &made);
  // After mark(), use() over state A asks for a whole read, and once kept the order serves A. The
  // first page over B only marks B; the second over B reads whole.
  if (made || e.unpaged) {
    e.marked = state;
    e.unpaged = false;
    return {};
  }
  if (e.too_large) return {};
  if (e.order && e.order_state == state) return {e.order, false};
  if (!e.marked || *e.marked == state) return {nullptr, true};
  e.marked = state;
  return {};
}

void RankedOrders::keep(const Key& key, const StoreState& state, std::shared_ptr<const RankedOrder> order) {
  const mivo_base::MutexLock lock(mutex_);
  Entry& e = touch(key);
  // The entry may have aged out during the read, so touch() can have made a new one, which needs
  // this mark.
  e.marked = state;
  if (order->bytes() > budget_.load()) return give_up(e);
  e.order = std::move(order);
  e.order_state = state;
  // The new order is at the front and fits the budget alone, so trimming can only release older
  // ones.
  trim();
}

void RankedOrders::too_large(const Key& key) {
  const mivo_base::MutexLock lock(mutex_);
  give_up(touch(key));
}

void RankedOrders::drop(const Key& key) {
  const mivo_base::MutexLock lock(mutex_);
  // Removes the whole entry, cost flags included, so the next use() treats the key as new.
  entries_.remove_if([&](const Entry& e) { return e.key == key; });
}

std::size_t RankedOrders::kept_bytes() const {
  const mivo_base::MutexLock lock(mutex_);
  std::size_t bytes = 0;
  for (const auto& e : entries_)
    if (e.order) bytes += e.order->bytes();
  return bytes;
}

}  // namespace mivo_server_store::store
