#include "group_commit.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <span>

namespace mivo_server_store::store {

struct GroupCommit::Waiter {
  const Write* write = nullptr;
  std::exception_ptr error;
  bool done = false;
};

namespace {

// `write` alone in a transaction of its own; its failure is returned.
std::exception_ptr run_alone(Connection& conn, const GroupCommit::Write& write) {
  try {
    Transaction tx(conn);
    write(conn);
    tx.commit();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

void GroupCommit::run(std::mutex& store_mutex, Connection& conn, const Write& write) {
  Waiter self;
  self.write = &write;
  std::unique_lock lock(mutex_);
  queue_.push_back(&self);
  turn_.wait(lock, [&] { return self.done || queue_.front() == &self; });
  if (!self.done) {
    // First in line: this thread writes the group queued so far; later arrivals wait for the next.
    // Copied under the lock (later arrivals grow the queue meanwhile), into room that cannot fail.
    const auto count = std::min(queue_.size(), kMaxGroup);
    std::array<Waiter*, kMaxGroup> members{};
    std::copy_n(queue_.begin(), count, members.begin());
    const std::span<Waiter* const> group(members.data(), count);
    lock.unlock();
    {
      std::lock_guard store(store_mutex);
      bool grouped_ok = false;
      if (group.size() > 1) {
        try {
          Transaction tx(conn);
          for (auto* waiter : group) (*waiter->write)(conn);
          tx.commit();
          grouped_ok = true;
        } catch (...) {
          // Rolled back as `tx` went; each write runs again alone below for an outcome of its own.
        }
      }
      if (!grouped_ok)
        for (auto* waiter : group) waiter->error = run_alone(conn, *waiter->write);
    }
    lock.lock();
    for (auto* waiter : group) waiter->done = true;
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    turn_.notify_all();
  }
  if (self.error) std::rethrow_exception(self.error);
}

std::size_t GroupCommit::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace mivo_server_store::store
