#include "Capture/ExtensionPendingStore.hpp"

#include "Data/AppLog.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_safari_extension/app_group_store.hpp"

namespace mivo {

namespace {

void reportKeptAside(const mivo_safari_extension::AppGroupStore& store) {
  if (store.kept_aside().empty()) return;
  qCWarning(AppLog::data, "The app group's save queue could not be read; it was kept aside in %s",
            store.kept_aside().c_str());
}

}  // namespace

using mivo_safari_extension::AppGroupStore;
using mivo_safari_extension::kSafariSavesKey;
using mivo_safari_extension::kShareSavesKey;
using mivo_safari_extension::SaveQueue;

ExtensionPendingStore::ExtensionPendingStore(std::filesystem::path folder)
    : folder_(folder.empty() ? mivo_safari_extension::default_app_group_folder() : std::move(folder)) {}

std::optional<ExtensionPendingStore::Pending> ExtensionPendingStore::takeAll() {
  mivo_base::MutexLock lock(mutex_);
  const std::unique_ptr<AppGroupStore> store = AppGroupStore::open(folder_);
  if (!store) return std::nullopt;
  Pending pending;
  try {
    store->update([&pending](AppGroupStore::Transaction& stored) {
      pending.safari = stored.queue(kSafariSavesKey).value_or(SaveQueue{});
      pending.share = stored.queue(kShareSavesKey).value_or(SaveQueue{});
      if (!pending.safari.empty()) stored.remove(kSafariSavesKey);
      if (!pending.share.empty()) stored.remove(kShareSavesKey);
    });
    reportKeptAside(*store);
  } catch (const mivo_safari_extension::StoreError&) {
    return std::nullopt;
  }
  return pending;
}

bool ExtensionPendingStore::requeue(const SaveQueue& failed) {
  if (failed.empty()) return true;
  mivo_base::MutexLock lock(mutex_);
  const std::unique_ptr<AppGroupStore> store = AppGroupStore::open(folder_);
  if (!store) return false;
  try {
    store->update([&failed](AppGroupStore::Transaction& stored) {
      SaveQueue queue = failed;
      for (const std::string_view key : {kSafariSavesKey, kShareSavesKey}) {
        const SaveQueue waiting = stored.queue(key).value_or(SaveQueue{});
        queue.insert(queue.end(), waiting.begin(), waiting.end());
      }
      stored.set_queue(kShareSavesKey, queue);
      stored.remove(kSafariSavesKey);
    });
    reportKeptAside(*store);
  } catch (const mivo_safari_extension::StoreError&) {
    return false;
  }
  return true;
}

}  // namespace mivo
