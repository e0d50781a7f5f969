#include "Data/EditedRecordWrite.hpp"

#include <optional>
#include <utility>

#include "Data/ConflictRefusal.hpp"
#include "Data/QueuedEdits.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

namespace {

const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kIfUpdatedAt = QStringLiteral("ifUpdatedAt");
// A list is read in pages of the most the server gives, to its end or this many pages.
constexpr int kListPageSize = 200;
constexpr int kMostListPages = 50;

// The read gave no answer at all: the write goes blind, to be kept for the server's return.
bool unanswered(const V2ProductionAPIError& error) {
  using Case = V2ProductionAPIError::Case;
  return error.errorCase() == Case::transport || error.errorCase() == Case::serverNotRunning;
}

// The record with `id` in a page of a list, whichever form the list takes.
std::optional<QVariantMap> listed(const QVariant& page, const QString& id) {
  const QVariantList items = page.typeId() == QMetaType::QVariantList
                                 ? page.toList()
                                 : page.toMap().value(QStringLiteral("items")).toList();
  for (const QVariant& item : items) {
    QVariantMap record = item.toMap();
    if (record.value(QStringLiteral("documentId"), record.value(QStringLiteral("id"))).toString() == id)
      return record;
  }
  return std::nullopt;
}

// The record read from its list, page by page.
QCoro::Task<QVariantMap> readListed(V2DynamicAPI& api, const QString& list, const QString& id) {
  std::optional<QString> cursor;
  for (int page = 0; page < kMostListPages; ++page) {
    V2QueryItems query{{QStringLiteral("limit"), QString::number(kListPageSize)}};
    if (cursor) query.append({QStringLiteral("cursor"), *cursor});
    const V2DynamicAPI::Page answer = co_await api.getPage(list, query);
    if (std::optional<QVariantMap> record = listed(answer.value, id)) co_return std::move(*record);
    if (!answer.nextCursor || answer.nextCursor == cursor) break;
    cursor = answer.nextCursor;
  }
  throw RecordGone();
}

// The server's record on `route`; none when the server gave no answer.
QCoro::Task<std::optional<QVariantMap>> readRecord(V2ProductionAPIClient& client, const RecordRoute& route) {
  try {
    V2DynamicAPI api(client);
    const std::optional<QString> id = route.listedId();
    if (id) co_return co_await readListed(api, route.read(), *id);
    co_return (co_await api.get(route.read())).toMap();
  } catch (const V2ProductionAPIError& error) {
    if (!unanswered(error)) throw;
  }
  co_return std::nullopt;
}

// One try: the edit laid on the record as the server holds it now, sent over the version read.
QCoro::Task<EditedWrite> writeOnce(V2ProductionAPIClient& client, const RecordRoute& route,
                                   const RecordEdit& edit) {
  const std::optional<QVariantMap> remote = co_await readRecord(client, route);
  EditedWrite written;
  QVariantMap body = remote ? edit.over(*remote) : edit.blind();
  written.fields = remote ? edit.mergedFields(*remote) : edit.changed();
  if (body.isEmpty()) co_return written;
  const QVariant version = remote && route.checksVersion() ? remote->value(kUpdatedAt) : QVariant();
  const bool overVersion = version.typeId() == QMetaType::QString;
  if (overVersion) body.insert(kIfUpdatedAt, version);
  written.outcome = co_await client.performCoreMutation(QStringLiteral("PATCH"), route.write(), body);
  // Kept in the outbox over the version read: a refusal when it drains is laid on the record again.
  if (overVersion && written.outcome == MivoCore::FfiMutationOutcome::enqueued)
    client.queuedEdits().remember(route, edit, version.toString());
  co_return written;
}

}  // namespace

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordRoute route, RecordEdit edit) {
  std::optional<EditedWrite> written =
      co_await overConflicts<EditedWrite>([&] { return writeOnce(client, route, edit); });
  if (!written) throw RecordConflict();
  co_return std::move(*written);
}

}  // namespace mivo
