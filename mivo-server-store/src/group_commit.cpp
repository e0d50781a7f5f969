#include "group_commit.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <vector>

#include "mivo_base/mutex.hpp"

namespace mivo_server_store::store {

struct GroupCommit::Waiter {
  const Write* write = nullptr;
  std::exception_ptr error;
  bool done = false;
};

void GroupCommit::commit_group(Connection& conn, std::span<Waiter* const> group) {
  // A write that fails takes the transaction down with it (savepoints would cost each write a flush
  // of the full-text indexes' pending rows), so the others run again without it; each pass leaves
  // out one more, so this ends.
  // The writes' full-text work runs after all of them (Connection::index_later), each piece still
  // failing only the write that handed it over.
  std::vector<Connection::Deferred> deferred;
  struct Collecting {
    Connection& conn;
    ~Collecting() { conn.collect_index_work(nullptr, 0); }
  };
  for (;;) {
    try {
      Transaction tx(conn);
      deferred.clear();
      const Collecting collecting{conn};
      bool failed = false;
      for (std::size_t i = 0; i < group.size() && !failed; ++i) {
        if (group[i]->error) continue;
        conn.collect_index_work(&deferred, i);
        try {
          (*group[i]->write)(conn);
        } catch (...) {
          group[i]->error = std::current_exception();
          failed = true;
        }
      }
      conn.collect_index_work(nullptr, 0);
      for (std::size_t k = 0; k < deferred.size() && !failed; ++k) {
        try {
          deferred[k].work(conn);
        } catch (...) {
          group[deferred[k].owner]->error = std::current_exception();
          failed = true;
        }
      }
      if (failed) continue;  // rolled back as `tx` goes
      tx.commit();
      return;
    } catch (...) {
      // The transaction itself failed (its start, or the commit and its sync): nothing of the group
      // stands, so each write still without an error of its own reports this one.
      const auto error = std::current_exception();
      for (auto* waiter : group)
        if (!waiter->error) waiter->error = error;
      return;
    }
  }
}

void GroupCommit::run(mivo_base::Mutex& store_mutex, Connection& conn, const Write& write) {
  Waiter self;
  self.write = &write;
  mivo_base::MutexLock lock(mutex_);
  queue_.push_back(&self);
  turn_.wait(mutex_, [&]() REQUIRES(mutex_) { return self.done || queue_.front() == &self; });
  if (!self.done) {
    // First in line: this thread writes the group queued so far; later arrivals wait for the next.
    // Copied under the lock (later arrivals grow the queue meanwhile), into room that cannot fail.
    const auto count = std::min(queue_.size(), kMaxGroup);
    std::array<Waiter*, kMaxGroup> members{};
    std::copy_n(queue_.begin(), count, members.begin());
    lock.unlock();
    {
      mivo_base::MutexLock store(store_mutex);
      commit_group(conn, std::span<Waiter* const>(members.data(), count));
    }
    lock.lock();
    for (std::size_t i = 0; i < count; ++i) members[i]->done = true;
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    turn_.notify_all();
  }
  if (self.error) std::rethrow_exception(self.error);
}

std::size_t GroupCommit::queued() const {
  mivo_base::MutexLock lock(mutex_);
  return queue_.size();
}

}  // namespace mivo_server_store::store
