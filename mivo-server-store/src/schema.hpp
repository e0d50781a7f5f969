// Private: schema migrations, the index row writer and the SQL functions the store registers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mivo_server_store/index.hpp"
#include "sql.hpp"

namespace mivo_server_store::schema {

// WAL, foreign keys, then each missing step up to version 8 in its own transaction.
void migrate(store::Connection& conn);
// Registers mivo_lower(text): full Unicode lower-casing.
void register_functions(sqlite3* db);

}  // namespace mivo_server_store::schema

namespace mivo_server_store::store {

void unindex_bookmark(Connection& conn, std::int64_t rowid, const std::string& id);
std::uint64_t index_bookmark_rows(Connection& conn, std::int64_t rowid, const std::string& id,
                                  const index::IndexText& text, const std::vector<std::string>& passages);
void stamp_evidence(Json& document, std::uint64_t passages);
// `marks_read_form`: the bookmarks table has its read_form column (schema step 7) to keep in step.
std::uint64_t rebuild_index(Connection& conn, bool marks_read_form = true);
// Rewrites only the bookmark_fts rows from the live documents (passages and embeddings stay).
void rebuild_fulltext_rows(Connection& conn);
// True when bookmark_fts holds a row that is not a live bookmark's or misses one.
bool fulltext_out_of_step(Connection& conn);

}  // namespace mivo_server_store::store
