// ExtensionPendingStore: the application's side of the app group's save queues. Takes and
// clears the extension handler's queue ("pendingSafariSaves") and the share/retry queue
// ("pendingShareSaves"), and puts failed entries back ahead of everything queued since. Each
// operation opens the store afresh and runs under its cross-process lock, so a save that a
// handler appends meanwhile is never lost. Blocking (disk and lock): call it off the main thread;
// its operations run one at a time.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "mivo_base/mutex.hpp"
#include "mivo_safari_extension/save_queue.hpp"

namespace mivo {

class ExtensionPendingStore {
 public:
  struct Pending {
    mivo_safari_extension::SaveQueue safari;
    mivo_safari_extension::SaveQueue share;
  };

  // The store in `folder`: the app group's folder (see AppGroupStore) when empty.
  explicit ExtensionPendingStore(std::filesystem::path folder = {});

  // Both queues in stored order (entries the handler appended since the last write included), each
  // key removed when its queue was not empty; an unreadable queue counts as empty and stays as
  // stored until appended entries take its place (it is then kept aside, and a warning logged).
  // Nothing when the store cannot be opened or read.
  std::optional<Pending> takeAll();
  // Stores `failed`, then the handler's queue, then the share queue as the share queue, and
  // removes the handler's queue. False (nothing written) when the store cannot be opened or
  // written; an empty list changes nothing.
  bool requeue(const mivo_safari_extension::SaveQueue& failed);

 private:
  mivo_base::Mutex mutex_;
  std::filesystem::path folder_ GUARDED_BY(mutex_);
};

}  // namespace mivo
