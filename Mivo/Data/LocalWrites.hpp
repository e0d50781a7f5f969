// LocalWrites: what a service wrote to its list that a listing of the server may not show yet,
// laid over every list its loads publish. A written record stays over a listed older copy (or
// its absence) and a removed one stays out while its write is under way (a Writing of its id
// lives) and, once done, until a complete listing read by a load that began after it; a write
// the offline outbox kept stays until a listing shows it (a created record listed, a changed one
// listed at least as new or gone, a removed one gone). A written record a list lacks goes
// first. `holds(listed, written)` tells whether a
// listed copy is at least as new as the written one. A Writing that outlives the ledger (its
// service gone) does nothing. Main thread only.
#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mivo {

template <class T>
class LocalWrites {
  enum class Kept { no, created, changed };
  struct Entry {
    QString id;
    std::optional<T> written;  // the record as written; none with `removed` or before the write tells
    bool removed = false;
    int underWay = 0;
    quint64 doneAt = 0;  // when the last write of the record ended
    Kept kept = Kept::no;
  };
  struct State {
    QHash<QString, Entry> entries;
    quint64 clock = 0;
  };

 public:
  using Id = std::function<QString(const T&)>;
  using Holds = std::function<bool(const T& listed, const T& written)>;

  LocalWrites(Id id, Holds holds) : id_(std::move(id)), holds_(std::move(holds)) {}
  LocalWrites(const LocalWrites&) = delete;
  LocalWrites& operator=(const LocalWrites&) = delete;

  // One write of a record under way while it lives.
  class Writing {
   public:
    Writing() = default;
    Writing(std::weak_ptr<State> state, QString id, bool creates)
        : state_(std::move(state)), id_(std::move(id)), creates_(creates) {}
    Writing(Writing&& other) noexcept
        : state_(std::exchange(other.state_, {})), id_(std::move(other.id_)), creates_(other.creates_) {}
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    Writing& operator=(Writing&&) = delete;
    ~Writing() { end(); }

    // The offline outbox kept the write: it stays until a listing shows it.
    void kept() {
      if (Entry* entry = this->entry()) entry->kept = creates_ ? Kept::created : Kept::changed;
    }
    void end() {
      const auto state = state_.lock();
      state_.reset();
      if (!state) return;
      const auto found = state->entries.find(id_);
      if (found == state->entries.end()) return;  // forgotten by a clear
      found->doneAt = ++state->clock;
      if (--found->underWay == 0 && !found->written && !found->removed) state->entries.erase(found);
    }

   private:
    Entry* entry() const {
      const auto state = state_.lock();
      if (!state) return nullptr;
      const auto found = state->entries.find(id_);
      return found == state->entries.end() ? nullptr : &*found;
    }
    std::weak_ptr<State> state_;
    QString id_;
    bool creates_ = false;
  };

  // A write of record `id` starts; `creates`: the record is new.
  Writing writing(const QString& id, bool creates) {
    Entry& entry = state_->entries[id];
    entry.id = id;
    ++entry.underWay;
    return Writing(state_, id, creates);
  }
  // The record as the service listed it (written, or while its write is under way).
  void written(const T& record) {
    const QString id = id_(record);
    Entry& entry = state_->entries[id];
    entry.id = id;
    entry.written = record;
    entry.removed = false;
    entry.doneAt = ++state_->clock;
  }
  // The record the service took out of its list.
  void removed(const QString& id) {
    Entry& entry = state_->entries[id];
    entry.id = id;
    entry.written.reset();
    entry.removed = true;
    entry.doneAt = ++state_->clock;
  }

  // The moment a load begins; its complete listing settles the writes done before it.
  quint64 mark() { return ++state_->clock; }

  // Lays every write over `records` (the cache's list, or a listing cut short).
  void layOver(std::vector<T>& records) const {
    for (const Entry& entry : std::as_const(state_->entries)) lay(entry, records);
  }

  // `listing` is the whole of the server's list, read by a load that began at `mark`: forgets the
  // writes it shows, lays the others over it.
  void settle(std::vector<T>& listing, quint64 mark) {
    for (auto it = state_->entries.begin(); it != state_->entries.end();) {
      if (settles(*it, listing, mark)) {
        it = state_->entries.erase(it);
      } else {
        lay(*it, listing);
        ++it;
      }
    }
  }

  // The outbox let its writes go (it refused some): they are held as done ones from now on.
  void forgetKept() {
    for (Entry& entry : state_->entries) entry.kept = Kept::no;
  }

  void clear() { state_->entries.clear(); }

 private:
  const T* listed(const std::vector<T>& records, const QString& id) const {
    const auto found =
        std::find_if(records.begin(), records.end(), [this, &id](const T& r) { return id_(r) == id; });
    return found == records.end() ? nullptr : &*found;
  }

  bool settles(const Entry& entry, const std::vector<T>& listing, quint64 mark) const {
    if (entry.underWay > 0 || entry.doneAt >= mark) return false;
    if (entry.kept == Kept::no) return true;
    const T* copy = listed(listing, entry.id);
    if (entry.removed) return copy == nullptr;
    if (!entry.written) return true;
    if (entry.kept == Kept::created) return copy != nullptr;
    return copy == nullptr || holds_(*copy, *entry.written);
  }

  void lay(const Entry& entry, std::vector<T>& records) const {
    if (entry.removed) {
      std::erase_if(records, [this, &entry](const T& r) { return id_(r) == entry.id; });
      return;
    }
    if (!entry.written) return;
    const auto found = std::find_if(records.begin(), records.end(),
                                    [this, &entry](const T& r) { return id_(r) == entry.id; });
    if (found == records.end())
      records.insert(records.begin(), *entry.written);
    else if (!holds_(*found, *entry.written))
      *found = *entry.written;
  }

  Id id_;
  Holds holds_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mivo
