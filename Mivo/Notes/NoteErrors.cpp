/*
 * Turns a thrown error into one sentence for the user; the exception_ptr form rethrows to recover
 * the type, then relies on the other form.
 */
#include "Notes/NoteErrors.hpp"

#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

QString describeNoteError(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  return failureSentence(error);
}

QString describeNoteError(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow and, like a thrown non-std type, ends at "Unknown error".
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describeNoteError(e);
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

}  // namespace mivo
