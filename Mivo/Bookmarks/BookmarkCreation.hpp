// The records of creating many saves at once (an import): what to save and how each ended.
// Plain values; any thread.
#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace mivo {

struct NewBookmark {
  QString url;
  std::optional<QString> note;  // the save's user note and searchable text, trimmed
  // Sent as the create's idempotency key: the server answers a key it has seen with the save it
  // made for it, so a link sent again after a stop is not saved twice.
  QString requestKey;
  // The save's title (an imported bookmark's own); none or blank: the link's host.
  std::optional<QString> title = std::nullopt;
};

// Either the new save's id or what failed.
struct BookmarkCreation {
  std::optional<QString> id;
  std::exception_ptr failure;
};

}  // namespace mivo
