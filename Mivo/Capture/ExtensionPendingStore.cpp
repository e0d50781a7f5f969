/*
 * Hands queued pages to the application and takes finished ones out, in one store update that
 * walks the Safari queue and then the share queue. settleQueue does the work on each queue. The
 * batch, its keys and the waiting count carry over from the first queue to the second, so the size
 * limit and the duplicate check span both. remove is the same pass with room for no page.
 */
#include "Capture/ExtensionPendingStore.hpp"

#include "Data/AppLog.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_safari_extension/app_group_store.hpp"

namespace mivo {

namespace {

using mivo_safari_extension::AppGroupStore;
using mivo_safari_extension::kSafariSavesKey;
using mivo_safari_extension::kShareSavesKey;
using mivo_safari_extension::SaveEntry;
using mivo_safari_extension::SaveQueue;

void reportKeptAside(const AppGroupStore& store) {
  if (store.kept_aside().empty()) return;
  qCWarning(AppLog::data, "The app group's save queue could not be read; it was kept aside in %s",
            store.kept_aside().c_str());
}

// One pass over a queue: drops the done pages, keys those without a usable key that go into
// `batch` (while it has room), counts in `waiting` the untried pages left out of it, and answers
// whether the queue changed.
bool settleQueue(SaveQueue& queue, const ExtensionPendingStore::Keys& done,
                 const ExtensionPendingStore::Keys& skip, std::size_t count, SaveQueue& batch,
                 ExtensionPendingStore::Keys& batchKeys, std::size_t& waiting) {
  bool changed = false;
  SaveQueue kept;
  kept.reserve(queue.size());
  for (SaveEntry& entry : queue) {
    std::string key(mivo_safari_extension::request_key(entry));
    // A page without a key matches nothing in `done`, so it stays queued.
    if (!key.empty() && done.contains(key)) {
      changed = true;
      continue;
    }
    // A page a crash left twice in its queue carries one key: it is sent once.
    if (batch.size() < count && !skip.contains(key) && !batchKeys.contains(key)) {
      if (key.empty()) {
        key = mivo_safari_extension::new_request_key();
        entry[std::string(mivo_safari_extension::kRequestKeyField)] = key;
        changed = true;
      }
      // Copied after the key is written, so the batch and the stored queue carry the same key.
      batch.push_back(entry);
      batchKeys.insert(std::move(key));
    } else if (!skip.contains(key) && !batchKeys.contains(key)) {
      // With room for 2 and keys A, A, B, C, the batch is A, B and `waiting` grows by 1 for C; the
      // second A is kept but not counted.
      ++waiting;
    }
    kept.push_back(std::move(entry));
  }
  // When nothing changed, `queue` is left with moved-from entries, so a caller told false must not
  // read or store it.
  if (changed) queue = std::move(kept);
  return changed;
}

}  // namespace

ExtensionPendingStore::ExtensionPendingStore(std::filesystem::path folder)
    : folder_(folder.empty() ? mivo_safari_extension::default_app_group_folder() : std::move(folder)) {}

std::optional<SaveQueue> ExtensionPendingStore::next(const Keys& done, const Keys& skip, std::size_t count,
                                                     std::size_t* waiting) {
  mivo_base::MutexLock lock(mutex_);
  const std::unique_ptr<AppGroupStore> store = AppGroupStore::open(folder_);
  if (!store) return std::nullopt;
  SaveQueue batch;
  // Copied to `waiting` only on success; a failed pass leaves the caller's number alone.
  std::size_t left = 0;
  try {
    store->update([&](AppGroupStore::Transaction& stored) {
      Keys batchKeys;
      for (const std::string_view key : {kSafariSavesKey, kShareSavesKey}) {
        std::optional<SaveQueue> queue = stored.queue(key);
        if (!queue || !settleQueue(*queue, done, skip, count, batch, batchKeys, left)) continue;
        if (queue->empty()) {
          stored.remove(key);
        } else {
          stored.set_queue(key, *queue);
        }
      }
    });
    reportKeptAside(*store);
  } catch (const mivo_safari_extension::StoreError&) {
    return std::nullopt;
  }
  if (waiting) *waiting = left;
  return batch;
}

bool ExtensionPendingStore::remove(const Keys& done) {
  if (done.empty()) return true;
  // With a count of 0 no page joins the batch or gets a key, so only done pages change the queues.
  return next(done, {}, 0).has_value();
}

}  // namespace mivo
