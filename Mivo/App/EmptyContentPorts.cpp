#include "App/EmptyContentPorts.hpp"

namespace mivo {

QCoro::Task<void> NoCollections::refresh(std::optional<QString>, bool) { co_return; }

}  // namespace mivo
