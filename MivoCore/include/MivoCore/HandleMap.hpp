// FfiHandleMap: the host objects of one callback interface that the core may call, under
// handles 1, 2, 3, ... that are never reused. Any thread; the lock is held only for the
// map operation itself, never while a host object runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "MivoCore/Runtime.hpp"
#include "mivo_base/mutex.hpp"

namespace MivoCore {

template <class T>
class FfiHandleMap {
 public:
  // Registers the object (again, if it is already registered) under a new handle.
  std::uint64_t insert(std::shared_ptr<T> object) {
    mivo_base::MutexLock lock(lock_);
    const std::uint64_t handle = currentHandle_++;
    map_.emplace(handle, std::move(object));
    return handle;
  }
  // The registered object; unexpectedStaleHandle when the handle is not in the map.
  std::shared_ptr<T> get(std::uint64_t handle) const {
    mivo_base::MutexLock lock(lock_);
    auto it = map_.find(handle);
    if (it == map_.end()) throw FfiInternalError(FfiInternalError::Case::unexpectedStaleHandle);
    return it->second;
  }
  // Removes the entry and returns its object; unexpectedStaleHandle when it is not there.
  std::shared_ptr<T> remove(std::uint64_t handle) {
    mivo_base::MutexLock lock(lock_);
    auto it = map_.find(handle);
    if (it == map_.end()) throw FfiInternalError(FfiInternalError::Case::unexpectedStaleHandle);
    std::shared_ptr<T> object = std::move(it->second);
    map_.erase(it);
    return object;
  }
  std::size_t size() const {
    mivo_base::MutexLock lock(lock_);
    return map_.size();
  }

 private:
  mutable mivo_base::Mutex lock_;
  std::unordered_map<std::uint64_t, std::shared_ptr<T>> map_ GUARDED_BY(lock_);
  std::uint64_t currentHandle_ GUARDED_BY(lock_) = 1;
};

}  // namespace MivoCore
