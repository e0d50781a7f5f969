/*
 * Recognises a 409 conflict in either of two exception types: one already carries the answer's
 * code, the other a raw body that has to be decoded here first.
 */
#include "Data/ConflictRefusal.hpp"

#include "Data/V2Errors.hpp"
#include "MivoCore/Records.hpp"

namespace mivo {

namespace {

const QString kConflict = QStringLiteral("conflict");

}  // namespace

bool isConflictRefusal(const std::exception& error) {
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error))
    return api->errorCase() == V2ProductionAPIError::Case::http && api->statusCode() == 409 &&
           api->code() == kConflict;
  // The core's mutation road answers the server's refusal with its status and body.
  const auto* core = dynamic_cast<const MivoCore::MivoError*>(&error);
  if (!core || core->errorCase() != MivoCore::MivoError::Case::Http || core->status() != 409) return false;
  const std::optional<V2ErrorEnvelope> envelope =
      V2ErrorEnvelope::decode(QByteArray::fromStdString(core->body()));
  // A 409 whose body does not decode counts as no conflict, so overConflicts rethrows it instead
  // of trying again.
  return envelope && envelope->effectiveCode() == kConflict;
}

}  // namespace mivo
