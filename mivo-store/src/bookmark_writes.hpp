// Every write to the cached bookmarks, with their full-text index kept in step by explicit
// statements in the caller's transaction. An upsert indexes a new row from its values as it
// inserts it; for a row it changes, it stages the texts the index holds in a temporary table and
// brings the index up to date in one pass at the end; rows whose indexed texts did not change are
// left alone in the index. Each function leaves the index matching the table when it returns.
//
// Threads: the thread that holds the writer connection, inside one transaction on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mivo_sql/connection.hpp"
#include "mivo_store/store.hpp"

namespace mivo_store::store::writes {

// Inserts or updates each bookmark in order (a row whose stored payload is the same is left as it
// is), stamping each with `clock()`.
void upsert_bookmarks(mivo_sql::Connection& db, const std::string& owner_uid,
                      std::span<const CachedBookmark> bookmarks, const Clock& clock);

// Removes one bookmark.
void remove_bookmark(mivo_sql::Connection& db, const std::string& owner_uid, const std::string& bookmark_id);
// Removes every bookmark of the owner, or of every owner.
void remove_bookmarks(mivo_sql::Connection& db, const std::optional<std::string>& owner_uid);
// Removes the owner's bookmarks whose ids are not in temp.mivo_kept_ids.
void remove_bookmarks_not_kept(mivo_sql::Connection& db, const std::string& owner_uid);

}  // namespace mivo_store::store::writes
