#include "Data/EditedRecordWrite.hpp"

#include <optional>
#include <utility>

#include "Data/QueuedEdits.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

namespace {

// The read gave no answer at all: the edit waits for the server's return.
bool unanswered(const V2ProductionAPIError& error) {
  using Case = V2ProductionAPIError::Case;
  return error.errorCase() == Case::transport || error.errorCase() == Case::serverNotRunning;
}

// The server's record on `route`; none when the server gave no answer.
QCoro::Task<std::optional<QVariantMap>> readRecord(V2ProductionAPIClient& client, const RecordRoute& route) {
  try {
    V2DynamicAPI api(client);
    co_return (co_await api.get(route.read())).toMap();
  } catch (const V2ProductionAPIError& error) {
    if (!unanswered(error)) throw;
  }
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<EditedWrite>> writeOverRecord(V2ProductionAPIClient& client,
                                                        const RecordRoute& route, const RecordEdit& edit) {
  const std::optional<QVariantMap> remote = co_await readRecord(client, route);
  if (!remote) co_return std::nullopt;
  EditedWrite written;
  written.fields = edit.mergedFields(*remote);
  const QVariantMap body = edit.over(*remote);
  if (!body.isEmpty())
    written.outcome = co_await client.performCoreMutation(QStringLiteral("PATCH"), route.write(), body);
  co_return written;
}

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordRoute route, RecordEdit edit) {
  if (std::optional<EditedWrite> written = co_await writeOverRecord(client, route, edit))
    co_return std::move(*written);
  // Sent blind, the changed fields alone would replace whole members the edit did not change.
  co_await client.queuedEdits().hold(route, edit);
  co_return EditedWrite{MivoCore::FfiMutationOutcome::enqueued, edit.changed()};
}

}  // namespace mivo
