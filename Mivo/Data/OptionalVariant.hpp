// An optional value as QML sees it: the value, or an invalid QVariant (undefined) when absent.
// Pure; any thread.
#pragma once

#include <QVariant>

#include <optional>

namespace mivo {

template <typename T>
QVariant optionalVariant(const std::optional<T>& value) {
  return value ? QVariant::fromValue(*value) : QVariant();
}

}  // namespace mivo
