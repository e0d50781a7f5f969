// An optional value (std::optional or a save's shared part) as QML sees it: the value, or an
// invalid QVariant (undefined) when absent. Pure; any thread.
#pragma once

#include <QVariant>

namespace mivo {

template <class Optional>
QVariant optionalVariant(const Optional& value) {
  return value ? QVariant::fromValue(*value) : QVariant();
}

}  // namespace mivo
