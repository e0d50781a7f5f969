// createCollectionRecord: writes one new record of a v2 collection through the core's offline
// mutation road (POST "collections/<collection>/records", sent at once or kept in the outbox).
// A model M provides `QByteArray encodeJSON() const` whose dates are written by formatV2Date; its
// JSON form must be an object. Call from the request client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

// {"documentId", "data", "title" when given}; throws V2EncodingError when `data` is not a JSON
// object (or coding::JSONDecodingError when it is not JSON at all).
QVariantMap collectionRecordBody(const QString& documentId, const std::optional<QString>& title,
                                 const QByteArray& data);

// Throws before anything is sent or queued when the model cannot be encoded; then the mutation
// road's errors unchanged (MivoCoreClientError notAuthenticated without an account). Answers
// whether the record was applied or kept in the outbox for a server that did not answer; the
// document id makes a second send of it the same record.
template <class M>
QCoro::Task<MivoCore::FfiMutationOutcome> createCollectionRecord(V2ProductionAPIClient& client,
                                                                 QString collection, QString documentId,
                                                                 std::optional<QString> title, M model) {
  const QVariantMap body = collectionRecordBody(documentId, title, model.encodeJSON());
  co_return co_await client.performCoreMutation(
      QStringLiteral("POST"),
      V2ProductionAPIClient::pathOf(QStringLiteral("collections"), collection, QStringLiteral("records")),
      body);
}

}  // namespace mivo
