#include "Data/EditedRecordWrite.hpp"

#include <optional>
#include <utility>

#include "Data/V2DynamicAPI.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

namespace {

// The read gave no answer at all: the write goes blind, to be kept for the server's return.
bool unanswered(const V2ProductionAPIError& error) {
  using Case = V2ProductionAPIError::Case;
  return error.errorCase() == Case::transport || error.errorCase() == Case::serverNotRunning;
}

}  // namespace

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordPaths paths, RecordEdit edit) {
  std::optional<QVariantMap> remote;
  try {
    V2DynamicAPI api(client);
    remote = (co_await api.get(paths.read)).toMap();
  } catch (const V2ProductionAPIError& error) {
    if (!unanswered(error)) throw;
  }
  EditedWrite written;
  const QVariantMap body = remote ? edit.over(*remote) : edit.blind();
  written.fields = remote ? edit.mergedFields(*remote) : edit.changed();
  if (body.isEmpty()) co_return written;
  written.outcome =
      co_await client.performCoreMutation(QStringLiteral("PATCH"), std::move(paths.write), body);
  co_return written;
}

}  // namespace mivo
