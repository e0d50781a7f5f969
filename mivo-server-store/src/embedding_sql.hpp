// The embedding queue's read of the passages still without a vector of a model (?1): up to ?2 of
// them above the id ?3, ascending id. The passages are walked in id order from ?3 and each is
// looked up in the bookmarks and the vectors by key, so a fetch costs about the rows it returns
// however large the library: a plan led by the bookmarks read every live save and sorted the
// passages at each fetch. Constants; any thread.
#pragma once

namespace mivo_server_store::store::embedding_sql {

// CROSS JOIN keeps the passages as the outer loop.
inline constexpr const char* kPendingChunks =
    "SELECT c.id, c.bookmark_id, c.text FROM bookmark_chunks c CROSS JOIN bookmarks b ON b.id = "
    "c.bookmark_id "
    "AND b.deleted_at IS NULL LEFT JOIN bookmark_chunk_embeddings e ON e.chunk_id = c.id "
    "WHERE c.id > ?3 AND (e.chunk_id IS NULL OR e.model <> ?1) ORDER BY c.id LIMIT ?2 + 0";

}  // namespace mivo_server_store::store::embedding_sql
