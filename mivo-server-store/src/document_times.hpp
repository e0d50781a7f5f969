// Private: the times a document write stores, shared by every family of documents. Pure functions
// of their input; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mivo_server_store/records.hpp"
#include "mivo_server_store/time.hpp"

namespace mivo_server_store::store {

inline std::optional<double> doc_time(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it == doc.end() ? std::nullopt : time::json_time_seconds(&*it);
}

// Sets the store-kept time members of a document copy.
inline Json stamped_copy(const Json& document, double created, double updated) {
  Json copy = document;
  copy["createdAt"] = time::format_iso8601(created);
  copy["updatedAt"] = time::format_iso8601(updated);
  copy.erase("deletedAt");
  return copy;
}

struct WriteTimes {
  double created;
  double updated;
};

// The times a write at `now` stores: the document's own, else now and the stored creation time. A write older
// than the stored row (any type with created_at and updated_at) is refused.
template <class Row>
WriteTimes write_times(const Json& document, const std::optional<Row>& existing, std::string_view entity,
                       const std::string& id, double now) {
  const double updated = doc_time(document, "updatedAt").value_or(now);
  if (existing && updated < existing->updated_at) {
    throw ServerStoreError::stale_write(entity, id, updated, existing->updated_at);
  }
  return {doc_time(document, "createdAt").value_or(existing ? existing->created_at : updated), updated};
}

}  // namespace mivo_server_store::store
