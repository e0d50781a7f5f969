/*
 * Gives the store's connection its error conversion and its deferral of index work, and turns
 * result rows into the store's records. The readers take columns by position, so a SELECT list and
 * its reader must change together. JSON columns pass through column_json, which bounds the parse
 * and names the failing column.
 */
#include "sql.hpp"

#include "mivo_server_store/json_depth.hpp"

namespace mivo_server_store::store {

void raise_sql(const mivo_sql::Failure& failure) { throw ServerStoreError::sql(failure.message); }

void Connection::index_later(std::int64_t key, Work work) {
  if (deferred_ == nullptr) {
    work(*this);
    return;
  }
  // A key already waiting keeps its place in the list but takes the new owner and work, so the
  // earlier work for it is never run.
  for (auto& d : *deferred_) {
    if (d.key != key) continue;
    d.owner = owner_;
    d.work = std::move(work);
    return;
  }
  deferred_->push_back({key, owner_, std::move(work)});
}

Json column_json(const Stmt& s, int col) {
  // The text is fetched before its byte count, because fetching it may convert the column and
  // change the count. A NULL column is parsed as empty text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), col));
  const auto n = static_cast<std::size_t>(s.bytes(col));
  try {
    return json_depth::parse_bounded(std::string_view(p ? p : "", p ? n : 0), json_depth::kStoredLimit);
  } catch (const std::exception& e) {
    throw ServerStoreError::sql(std::string("invalid column ") + std::to_string(col) + ": " + e.what());
  }
}

std::string dump(const Json& value) {
  try {
    // dump() throws on a string that is not valid UTF-8; that surfaces as a Json error.
    return value.dump();
  } catch (const std::exception& e) {
    throw ServerStoreError::json(e.what());
  }
}

DocumentRow read_document_row(const Stmt& s) {
  return {s.as_text(0), column_json(s, 1), s.as_real(2), s.as_real(3), s.as_optional_real(4)};
}
RecordRow read_record_row(const Stmt& s) {
  return {s.as_text(0), s.as_text(1), column_json(s, 2), s.as_real(3), s.as_real(4), s.as_optional_real(5)};
}
DayDump read_day(const Stmt& s) {
  return {s.as_text(0), s.as_text(1),          column_json(s, 2),    s.as_real(3),
          s.as_real(4), s.as_optional_real(5), s.as_optional_real(6)};
}
DayDumpItem read_day_item(const Stmt& s) {
  return {s.as_text(0),          s.as_text(1), s.as_text(2), column_json(s, 3),
          s.as_optional_text(4), s.as_real(5), s.as_real(6), s.as_optional_real(7)};
}
CollectionItem read_collection_item(const Stmt& s) {
  return {s.as_text(0), s.as_text(1), s.as_real(2), s.as_real(3), s.as_real(4), s.as_optional_real(5)};
}
MediaObject read_media_object(const Stmt& s) {
  return {s.as_text(0),          s.as_text(1),
          s.as_optional_text(2), s.as_optional_integer(3),
          s.as_optional_text(4), media_status_from_text(s.as_text(5)),
          s.as_real(6),          s.as_real(7),
          s.as_optional_real(8)};
}
DeviceRow read_device(const Stmt& s) {
  return {s.as_text(0),          s.as_optional_text(1), s.as_optional_text(2), s.as_text(3),
          s.as_optional_text(4), s.as_real(5),          s.as_optional_real(6), s.as_optional_real(7)};
}

}  // namespace mivo_server_store::store
