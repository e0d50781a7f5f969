#include "Data/EditedRecordWrite.hpp"

#include <optional>
#include <utility>

#include "Data/QueuedEdits.hpp"

namespace mivo {

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordRoute route, RecordEdit edit) {
  if (std::optional<EditedWrite> written = co_await writeOverRecord(client.recordServer(), route, edit))
    co_return std::move(*written);
  // Sent blind, the changed fields alone would replace whole members the edit did not change.
  co_await client.queuedEdits().hold(route, edit);
  co_return EditedWrite{MivoCore::FfiMutationOutcome::enqueued, edit.changed()};
}

}  // namespace mivo
