// Building blocks of the cached-bookmark search: the MATCH expression
// builder, the ranked BM25 query and reciprocal-rank fusion.
//
// fts_match_expression and rrf_fuse are pure functions; ranked_query runs on a
// connection that its caller holds exclusively. Any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivo_store/store.hpp"

namespace mivo_store::search {

extern const std::array<std::string_view, 126> STOP_WORDS;

// A pasted page must not turn into a huge MATCH expression: the text is cut to
// this many bytes and the expression to this many terms.
inline constexpr std::size_t kMaxQueryBytes = 4096;
inline constexpr std::size_t kMaxTerms = 64;

// The FTS5 MATCH expression for `text`: quoted phrases first, then the words
// (stop words dropped unless nothing else is left), joined by " OR "; the last
// word gets "*" when `prefix` is set. Nothing when the text yields no term.
std::optional<std::string> fts_match_expression(std::string_view text, bool prefix);

using RankedRow = std::pair<std::string, store::CachedBookmark>;

// Runs the ranked statement for `expression` over the owner's bookmarks, best
// first, at most `limit` rows. Throws store::StoreError.
std::vector<RankedRow> ranked_query(mivo_sql::Connection& connection, const std::string& expression,
                                    const std::string& owner_uid, std::uint32_t limit);

struct RankedList {
  std::vector<std::string> ids;  // in rank order
  double weight = 1.0;
};

// Weighted reciprocal-rank fusion: every id scores weight / (60 + rank) per
// list; distinct ids by score, highest first, ties by id bytes ascending.
std::vector<std::string> rrf_fuse(const std::vector<RankedList>& lists);

}  // namespace mivo_store::search
