/*
 * Reads the record, merges the edit over that one snapshot and patches only what differs.
 */
#include "Data/RecordWrite.hpp"

namespace mivo {

QCoro::Task<std::optional<EditedWrite>> writeOverRecord(RecordServer server, RecordRoute route,
                                                        RecordEdit edit) {
  const std::optional<QVariantMap> remote = co_await server.read(route.read());
  if (!remote) co_return std::nullopt;
  EditedWrite written;
  written.fields = edit.mergedFields(*remote);
  const QVariantMap body = edit.over(*remote);
  // With an empty body no PATCH goes out and the outcome stays at its default, applied.
  if (!body.isEmpty()) written.outcome = co_await server.patch(route.write(), body);
  co_return written;
}

}  // namespace mivo
