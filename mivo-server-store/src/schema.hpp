// Private: schema migrations, the index row writer and the SQL functions the store registers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_server_store/index.hpp"
#include "sql.hpp"

namespace mivo_server_store::schema {

// WAL, foreign keys, then each missing step up to the current version in its own transaction.
void migrate(store::Connection& conn);
// Registers mivo_lower(text): full Unicode lower-casing.
void register_functions(sqlite3* db);

}  // namespace mivo_server_store::schema

namespace mivo_server_store::store {

void unindex_bookmark(Connection& conn, std::int64_t rowid, const std::string& id);
std::uint64_t index_bookmark_rows(Connection& conn, std::int64_t rowid, const std::string& id,
                                  const index::IndexText& text, const std::vector<std::string>& passages);
void stamp_evidence(Json& document, std::uint64_t passages);
// `current`: the schema is complete (the read_form column and bookmark_substrings are kept in step);
// false only while migrating.
std::uint64_t rebuild_index(Connection& conn, bool current = true);
// Rewrites only the bookmark_fts rows from the live documents (passages and embeddings stay).
void rebuild_fulltext_rows(Connection& conn);
// Rewrites the bookmark_substrings rows and bookmark_substring_terms from the live bookmarks.
void rebuild_substring_rows(Connection& conn);
// Rewrites bookmark_search_keys (the order of search hits) from the live bookmarks.
void rebuild_search_keys(Connection& conn);
// Writes the bookmark_substrings row (and new substring terms) of the bookmark at `rowid` from its stored
// columns (none when it is not live). Call after every change of a bookmark's document, title, address or
// liveness.
void index_substrings(Connection& conn, std::int64_t rowid);
// The text of a live bookmark's bookmark_substrings row: its lower-cased title, address and stored
// document text, each on a line (what index_substrings reads from the stored columns).
std::string substring_text(const std::optional<std::string>& title, const std::optional<std::string>& url,
                           std::string_view document);
// Writes the bookmark_substrings row of the live bookmark at `rowid` as `text` (substring_text) and its
// `terms` (index::substring_terms of it), replacing the row it had.
void write_substrings(Connection& conn, std::int64_t rowid, const std::string& text,
                      const std::vector<std::string>& terms);
// True when bookmark_fts, bookmark_search_keys or bookmark_substrings holds a row that is not a live
// bookmark's or misses one.
bool fulltext_out_of_step(Connection& conn);

}  // namespace mivo_server_store::store
