// ExtensionPendingStore: the application's side of the app group's save queues: the extension
// handler's queue ("pendingSafariSaves") and the share queue ("pendingShareSaves"), read in that
// order as one. A page leaves its queue only once its save is done: `next` hands out the first
// pages not yet tried, each with its idempotency key ("requestKey"; a page queued without a
// usable one gets one, written to the store before it is handed out), and `next` and `remove`
// take out the pages whose saves are done. A page sent again after a crash or a quit carries the
// key it was first sent with. Each operation opens the store afresh and runs under its
// cross-process lock, so a save that a handler appends meanwhile is never lost. Blocking (disk and
// lock): call it off the main thread; its operations run one at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "mivo_base/mutex.hpp"
#include "mivo_safari_extension/save_queue.hpp"

namespace mivo {

class ExtensionPendingStore {
 public:
  using Keys = std::set<std::string, std::less<>>;

  // The store in `folder`: the app group's folder (see AppGroupStore) when empty.
  explicit ExtensionPendingStore(std::filesystem::path folder = {});

  // Removes the pages whose keys are in `done`, then answers the first `count` pages (in stored
  // order, entries the handler appended since the last write included) whose keys are not in
  // `done` or `skip`. An unreadable queue counts as empty and stays as stored until appended
  // entries take its place (it is then kept aside, and a warning logged). Nothing (and nothing
  // changed) when the store cannot be opened, read or written. `waiting`, when given, gets the
  // number of untried pages (keys not in `skip`) left out of the answer.
  std::optional<mivo_safari_extension::SaveQueue> next(const Keys& done, const Keys& skip, std::size_t count,
                                                       std::size_t* waiting = nullptr);
  // Removes the pages whose keys are in `done`; false when the store cannot be opened or written.
  bool remove(const Keys& done);

 private:
  mivo_base::Mutex mutex_;
  std::filesystem::path folder_ GUARDED_BY(mutex_);
};

}  // namespace mivo
