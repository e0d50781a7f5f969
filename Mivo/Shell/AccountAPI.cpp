/*
 * Passes account reads and posts unchanged to the untyped request layer, and hands record edits to
 * writeEdited.
 */
#include "Shell/AccountAPI.hpp"

#include "Data/EditedRecordWrite.hpp"
#include "Data/V2DynamicAPI.hpp"

namespace mivo {

QCoro::Task<QVariant> V2AccountAPI::get(QString path) { co_return co_await dynamic_.get(path); }

QCoro::Task<QVariant> V2AccountAPI::post(QString path, QVariantMap body,
                                         std::optional<QString> idempotencyKey) {
  co_return co_await dynamic_.post(path, body, idempotencyKey);
}

// The result of writeEdited is dropped, so a caller learns of completion or an exception and
// nothing more.
QCoro::Task<void> V2AccountAPI::patchEdited(RecordRoute route, RecordEdit edit) {
  (void)co_await writeEdited(client_, std::move(route), std::move(edit));
}

}  // namespace mivo
