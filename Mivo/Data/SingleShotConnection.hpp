// singleShot: a connection of `type` that Qt drops after its first call. Any thread.
#pragma once

#include <Qt>

namespace mivo {

constexpr Qt::ConnectionType singleShot(Qt::ConnectionType type) {
  // Qt reads SingleShotConnection as a flag over the connection type, not as a value of its own,
  // so the combination is no enumerator of the type the connect calls take.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  return static_cast<Qt::ConnectionType>(type | Qt::SingleShotConnection);
}

}  // namespace mivo
