// The user-facing description of an error thrown by the notes' requests, mutations and cache
// calls. Any thread.
#pragma once

#include <QString>
#include <exception>

#include "Data/ConflictRefusal.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

// The server refused a save made over an older version of the note (409 "conflict").
class NoteConflict : public ServiceError {
 public:
  NoteConflict() : ServiceError("The note was changed on another device.") {}
};

QString describeNoteError(const std::exception& error);
QString describeNoteError(const std::exception_ptr& error);

}  // namespace mivo
