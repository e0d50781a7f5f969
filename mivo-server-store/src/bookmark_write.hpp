// Private: a bookmark save in two steps. prepare_bookmark works out everything that depends only on
// the document and the stored row's times (the stamped document and its text, the full-text fields,
// passages, substring text and terms); write_prepared_bookmark then writes those rows in the open
// transaction, preparing again first when the stored row's times changed since. Savers prepare on
// their own threads before they queue for the writer, so the writer's turn only writes rows.
//
// Thread safety: prepare_bookmark on any thread; bookmark_rowid, stored_times, write_prepared_bookmark and
// write_bookmark on the connection's thread under the store mutex.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivo_server_store/index.hpp"
#include "mivo_server_store/records.hpp"
#include "sql.hpp"

namespace mivo_server_store::store {

struct StoredTimes {
  double created_at = 0;
  double updated_at = 0;
  friend bool operator==(const StoredTimes&, const StoredTimes&) = default;
};

// The rowid of the stored bookmark `id` (deleted ones included); throws when there is no row.
std::int64_t bookmark_rowid(Connection& c, const std::string& id);

// The times of the stored bookmark `id`, deleted ones included; none when there is no row.
std::optional<StoredTimes> stored_times(Connection& c, const std::string& id);

// What a bookmark's index rows hold: its full-text fields, passages and substring text and terms.
struct BookmarkIndexRows {
  index::IndexText text;
  std::vector<std::string> passages;
  std::string substring_text;
  std::vector<std::string> substring_terms;
};

struct PreparedBookmark {
  std::string id;
  std::optional<StoredTimes> seen;  // the stored row's times it was prepared from
  double created_at = 0;
  double updated_at = 0;
  Json document;  // stamped, with its id and evidence
  std::string stored_text;
  std::optional<std::string> url;
  std::optional<std::string> title;
  bool read_form = false;
  std::shared_ptr<const BookmarkIndexRows> index_rows;  // shared with the index work handed over
};

// `document` (an object) saved as `id` at `now` over a stored row with times `seen`; throws stale_write
// when the document is older than that row.
PreparedBookmark prepare_bookmark(const std::string& id, const Json& document,
                                  const std::optional<StoredTimes>& seen, double now);

// Writes `prepared` inside an open transaction; when the stored row's times are no longer
// `prepared.seen`, `prepared` is first prepared again from `document` against them, at the clock's now (which
// may throw stale_write). Its index rows are handed over with Connection::index_later.
void write_prepared_bookmark(Connection& c, const Json& document, PreparedBookmark& prepared);

// Both steps at once inside an open transaction.
DocumentRow write_bookmark(Connection& c, const std::string& id, const Json& document);

}  // namespace mivo_server_store::store
