// isConflictRefusal: whether a request's failure is the server's refusal of a change made over
// an older version of its record (409 "conflict", as a stale "ifUpdatedAt" precondition is
// answered), whether the request went straight or through the core's mutation road.
// `overConflicts` runs one write over the record as read now (read, merge, send with the
// version read) until the server takes it, at most kConflictTries times; the writes of notes and
// of edited records share it. Any thread; `overConflicts` on the thread its tries run on.
#pragma once

#include <qcoro/qcorotask.h>
#include <exception>
#include <optional>

namespace mivo {

bool isConflictRefusal(const std::exception& error);

// How many times a write is laid on the record as it is now before its conflict is told.
inline constexpr int kConflictTries = 3;

// The answer of the first try the server did not refuse as a conflict, or nothing when it refused
// every one; any other failure of a try ends it unchanged. `attempt` reads the record afresh each
// time it is called.
template <class T, class Attempt>
QCoro::Task<std::optional<T>> overConflicts(Attempt attempt) {
  for (int tried = 0; tried < kConflictTries; ++tried) {
    try {
      co_return co_await attempt();
    } catch (const std::exception& failure) {
      if (!isConflictRefusal(failure)) throw;
    }
  }
  co_return std::nullopt;
}

}  // namespace mivo
