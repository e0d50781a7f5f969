#include "App/EmptyContentPorts.hpp"

namespace mivo {

QCoro::Task<std::optional<QString>> NoNotes::openOrCreateDailyNote(QDate) { co_return std::nullopt; }

QCoro::Task<void> NoCollections::refresh(std::optional<QString>, bool) { co_return; }

}  // namespace mivo
