// The embedding queue's statements. Constants; any thread.
//
// The read of the passages still without a vector of a model (?1): up to ?2 of them above the id
// ?3, ascending id. The passages are walked in id order from ?3 and each is looked up in the
// bookmarks and the vectors by key, so a fetch costs about the rows it returns however large the
// library: a plan led by the bookmarks read every live save and sorted the passages at each fetch.
//
// The counts of a pass: the passages of live bookmarks, and those of them with a vector of a model
// (?1). Each is every row's count, which the b-tree of an index answers from its pages, less the
// rows of deleted bookmarks, found from the tombstones' end of the liveness index: joining every
// passage to its live bookmark cost a lookup per passage at each pass (a third of a second at
// 200,000 saves). Every passage belongs to a stored bookmark (bookmark rows are never removed; a
// passage is only written beside its bookmark) and every vector to a stored passage (the cascade),
// so the difference is the count of the join.
#pragma once

namespace mivo_server_store::store::embedding_sql {

// CROSS JOIN keeps the passages as the outer loop.
inline constexpr const char* kPendingChunks =
    "SELECT c.id, c.bookmark_id, c.text FROM bookmark_chunks c CROSS JOIN bookmarks b ON b.id = "
    "c.bookmark_id "
    "AND b.deleted_at IS NULL LEFT JOIN bookmark_chunk_embeddings e ON e.chunk_id = c.id "
    "WHERE c.id > ?3 AND (e.chunk_id IS NULL OR e.model <> ?1) ORDER BY c.id LIMIT ?2 + 0";

// CROSS JOIN keeps the tombstones as the outer loop.
inline constexpr const char* kLivePassages =
    "SELECT (SELECT COUNT(*) FROM bookmark_chunks) - (SELECT COUNT(*) FROM bookmarks b "
    "CROSS JOIN bookmark_chunks c ON c.bookmark_id = b.id WHERE b.deleted_at IS NOT NULL)";

// The vectors of the model are all of them less those of other models (the index's ranges on
// either side of ?1), so the count costs the vectors of other models, not those of ?1.
inline constexpr const char* kLiveEmbedded =
    "SELECT (SELECT COUNT(*) FROM bookmark_chunk_embeddings) - (SELECT COUNT(*) FROM "
    "bookmark_chunk_embeddings WHERE model < ?1) - (SELECT COUNT(*) FROM bookmark_chunk_embeddings "
    "WHERE model > ?1) - (SELECT COUNT(*) FROM bookmarks b CROSS JOIN bookmark_chunks c ON "
    "c.bookmark_id = b.id CROSS JOIN bookmark_chunk_embeddings e ON e.chunk_id = c.id WHERE "
    "b.deleted_at IS NOT NULL AND e.model = ?1)";

}  // namespace mivo_server_store::store::embedding_sql
