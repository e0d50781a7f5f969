#include "Notes/NoteErrors.hpp"

#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

bool isConflictRefusal(const std::exception& error) {
  const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error);
  return api && api->errorCase() == V2ProductionAPIError::Case::http && api->statusCode() == 409 &&
         api->code() == QStringLiteral("conflict");
}

QString describeNoteError(const std::exception& error) {
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error)) return api->localizedDescription();
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  return failureSentence(error);
}

QString describeNoteError(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describeNoteError(e);
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

}  // namespace mivo
