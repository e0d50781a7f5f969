// assignChanged: stores a property's new value and says whether it differs from the old one, so
// a part of the library browser notifies only real changes. Any thread (plain values).
#pragma once

#include <utility>

namespace mivo {

template <class T>
[[nodiscard]] bool assignChanged(T& stored, T next) {
  if (stored == next) return false;
  stored = std::move(next);
  return true;
}

}  // namespace mivo
