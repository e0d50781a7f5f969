// The statements of the lexical search (ServerStore::search_bookmarks), shared with the benchmark
// that runs them directly on a store's file as its floor. Constants only; any thread.
#pragma once

#include <cstddef>

namespace mivo_server_store::search_sql {

// The columns every search statement reads: id, document, created_at, updated_at, deleted_at,
// read_form, the full-text rank (NULL for substring rows) and the members a snippet is cut from (a JSON
// array; NULL when not asked for). Statements are cached by address, so each variant is one literal.
#define MIVO_SNIPPET                                                                            \
  "json_extract(b.document, '$.previewText', '$.details.searchableText', '$.details.caption', " \
  "'$.details.longDescription')"

// A match's rank, the same wherever it is computed (pages compare it with the rank in their cursor).
#define MIVO_RANK "bm25(bookmark_fts, 8.0, 4.0, 1.0, 3.0, 0.5)"
// The category (?2) and type (?3) filters of a match whose bookmark has the rowid `r`.
#define MIVO_FILTERS(r)                                                                               \
  "(?2 IS NULL OR (SELECT json_extract(f.document, '$.category') FROM bookmarks f WHERE f.rowid = " r \
  ") = ?2) AND (?3 IS NULL OR (SELECT json_extract(f.document, '$.type') FROM bookmarks f WHERE "     \
  "f.rowid = " r ") = ?3)"

// The page's rows by rank: every match's rank from the full-text index alone; the rank of the row
// that ends the page (the cut, counted after the cursor's rank); then only the matches up to the cut
// (and those tied with the cursor) are looked up for their creation time and id in the short rows of
// bookmark_search_keys (which holds the live bookmarks only), and only the page's rows for their
// documents. ?9 set, or a category or type filter (which reads the documents), turns the cut off.
// Every row carries the cut, and a row whose id is NULL is no hit (a page without hits is one such
// row), so that the caller knows whether the cut left rows out without ranking again.
#define MIVO_RANKED(snippet) \
  "WITH s AS MATERIALIZED (SELECT rowid AS r, " MIVO_RANK " AS score FROM "                             \
  "bookmark_fts WHERE bookmark_fts MATCH ?1), cut AS MATERIALIZED (SELECT (SELECT score FROM s WHERE ?9 " \
  "IS NULL AND ?2 IS NULL AND ?3 IS NULL AND (?5 IS NULL OR score > ?5) ORDER BY score LIMIT 1 OFFSET " \
  "?10 + 0) AS score), hits AS MATERIALIZED (SELECT k.r AS r, s.score AS score, k.created_at AS "       \
  "created_at, k.id AS id FROM s CROSS JOIN cut CROSS JOIN bookmark_search_keys k ON k.r = s.r WHERE "  \
  "(cut.score IS NULL OR s.score <= cut.score) AND " MIVO_FILTERS("k.r") " AND (?5 IS NULL OR "         \
  "s.score > ?5 OR (s.score = ?5 AND (k.created_at < ?6 OR (k.created_at = ?6 AND k.id < ?7)))) ORDER " \
  "BY s.score ASC, k.created_at DESC, k.id DESC LIMIT ?4 + 0 OFFSET ?8 + 0) "                           \
  "SELECT b.id, b.document, b.created_at, b.updated_at, b.deleted_at, b.read_form, hits.score, " snippet \
  ", cut.score FROM cut LEFT JOIN hits ON 1 LEFT JOIN bookmarks b ON b.rowid = hits.r ORDER BY "          \
  "hits.score ASC, hits.created_at DESC, hits.id DESC"

// One row of a kept ranked order (?1 its rowid, ?2 its rank), read as the ranked page reads it.
#define MIVO_RANKED_ROW(snippet)                                                                 \
  "SELECT b.id, b.document, b.created_at, b.updated_at, b.deleted_at, b.read_form, ?2, " snippet \
  ", NULL FROM bookmarks b WHERE b.rowid = ?1"

#define MIVO_SUBSTRING(snippet, candidates)                                                                 \
  "SELECT b.id, b.document, b.created_at, b.updated_at, b.deleted_at, b.read_form, NULL, " snippet          \
  " FROM bookmarks b WHERE b.deleted_at IS NULL" candidates                                                 \
  " AND (mivo_lower(COALESCE(b.title, '')) LIKE (?1 || '') ESCAPE '\\' OR mivo_lower(COALESCE(b.url, '')) " \
  "LIKE (?1 || '') ESCAPE '\\' OR mivo_lower(b.document) LIKE (?1 || '') ESCAPE '\\') AND (?2 IS NULL OR "  \
  "json_extract(b.document, '$.category') = ?2) AND (?3 IS NULL OR json_extract(b.document, '$.type') "     \
  "= ?3) AND (?6 IS NULL OR (b.created_at, b.id) < (?6, ?7)) ORDER BY b.created_at DESC, b.id DESC "        \
  "LIMIT ?4 + 0 OFFSET ?8 + 0"
// Many candidates: the newest-first walk checks each against the substring index's answer.
#define MIVO_CANDIDATES_SCAN \
  " AND +b.rowid IN (SELECT rowid FROM bookmark_substrings WHERE bookmark_substrings MATCH ?9)"
// Few candidates: only they are read (?9 a JSON array of their rowids).
#define MIVO_CANDIDATES_LIST " AND b.rowid IN (SELECT value FROM json_each(?9))"

// Each variant is one constant: statements are cached by address. Limits and offsets are written
// "?N + 0": a bare parameter there lets SQLite hand its value to the full-text table, which makes
// every new binding prepare the statement again.
inline constexpr const char* kRanked = MIVO_RANKED("NULL");
inline constexpr const char* kRankedSnippets = MIVO_RANKED(MIVO_SNIPPET);
inline constexpr const char* kRankedRow = MIVO_RANKED_ROW("NULL");
inline constexpr const char* kRankedRowSnippets = MIVO_RANKED_ROW(MIVO_SNIPPET);
// Every live match of ?1 (the filters ?2 and ?3 as above), unordered: its bookmark's rowid, rank,
// creation time and id.
inline constexpr const char* kRankedOrder =
    "SELECT k.r, " MIVO_RANK
    ", k.created_at, k.id FROM bookmark_fts CROSS JOIN bookmark_search_keys k ON "
    "k.r = bookmark_fts.rowid WHERE bookmark_fts MATCH ?1 AND " MIVO_FILTERS("k.r");
// Where the row a rank cursor names (?2 its id) stands now for ?1: its rank and creation time, none
// when it is no longer a live match. Every write moves every rank (the full-text statistics count each
// save), so a later page is cut after this row as it ranks now, not after the rank it had.
inline constexpr const char* kRankAnchor =
    "SELECT " MIVO_RANK
    ", k.created_at FROM bookmark_fts CROSS JOIN bookmark_search_keys k ON k.r = bookmark_fts.rowid "
    "WHERE bookmark_fts MATCH ?1 AND bookmark_fts.rowid = (SELECT b.rowid FROM bookmarks b WHERE b.id = ?2)";
inline constexpr const char* kSubstring = MIVO_SUBSTRING("NULL", "");
inline constexpr const char* kSubstringSnippets = MIVO_SUBSTRING(MIVO_SNIPPET, "");
inline constexpr const char* kSubstringScan = MIVO_SUBSTRING("NULL", MIVO_CANDIDATES_SCAN);
inline constexpr const char* kSubstringScanSnippets = MIVO_SUBSTRING(MIVO_SNIPPET, MIVO_CANDIDATES_SCAN);
inline constexpr const char* kSubstringList = MIVO_SUBSTRING("NULL", MIVO_CANDIDATES_LIST);
inline constexpr const char* kSubstringListSnippets = MIVO_SUBSTRING(MIVO_SNIPPET, MIVO_CANDIDATES_LIST);
// The candidates of a substring search: ?1 the expression of index::substring_query, ?2 the most wanted.
inline constexpr const char* kCandidates =
    "SELECT rowid FROM bookmark_substrings WHERE bookmark_substrings MATCH ?1 LIMIT ?2 + 0";
// Whether any substring term (index::substring_terms) holds ?1, a blob: when none does, a query for
// which index::proves_by_terms holds matches nothing.
inline constexpr const char* kTermHolds =
    "SELECT EXISTS (SELECT 1 FROM bookmark_substring_terms WHERE instr(term, ?1) > 0)";
// Bookmarks by id, in the order of ?1 (a JSON array of ids), with the snippet members.
inline constexpr const char* kByIds =
    "SELECT b.id, b.document, b.created_at, b.updated_at, b.deleted_at, b.read_form, NULL, " MIVO_SNIPPET
    " FROM json_each(?1) AS want CROSS JOIN bookmarks b ON b.id = want.value WHERE b.deleted_at IS NULL "
    "ORDER "
    "BY want.key";
// Up to this many candidates are read by rowid; more are checked during the newest-first walk.
inline constexpr std::size_t kFewCandidates = 2000;

#undef MIVO_SNIPPET
#undef MIVO_RANKED
#undef MIVO_RANKED_ROW
#undef MIVO_RANK
#undef MIVO_FILTERS
#undef MIVO_SUBSTRING
#undef MIVO_CANDIDATES_SCAN
#undef MIVO_CANDIDATES_LIST

}  // namespace mivo_server_store::search_sql
