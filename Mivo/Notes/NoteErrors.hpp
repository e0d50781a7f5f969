// The user-facing description of an error thrown by the notes' requests, mutations and cache
// calls. Any thread.
#pragma once

#include <QString>
#include <exception>

namespace mivo {

QString describeNoteError(const std::exception& error);
QString describeNoteError(const std::exception_ptr& error);

}  // namespace mivo
