// isConflictRefusal: whether a request's failure is the server's refusal of a change made over
// an older version of its record (409 "conflict", as a stale "ifUpdatedAt" precondition is
// answered). Any thread.
#pragma once

#include <exception>

namespace mivo {

bool isConflictRefusal(const std::exception& error);

}  // namespace mivo
