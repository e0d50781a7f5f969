#include "Data/ConflictRefusal.hpp"

#include "Data/V2Errors.hpp"

namespace mivo {

bool isConflictRefusal(const std::exception& error) {
  const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error);
  return api && api->errorCase() == V2ProductionAPIError::Case::http && api->statusCode() == 409 &&
         api->code() == QStringLiteral("conflict");
}

}  // namespace mivo
