// The change feed's reads: per family, the rows changed at or after a time (?1, seconds), oldest
// first, at most ?2 of them. Each is answered from an index on the modification time, so a
// read costs the rows it returns, not the size of the table. Constants; any thread.
#pragma once

#include <array>

namespace mivo_server_store::store::feed_sql {

inline constexpr const char* kBookmarks =
    "SELECT id, document, created_at, updated_at, deleted_at FROM bookmarks WHERE updated_at >= ?1 "
    "ORDER BY updated_at ASC, id ASC LIMIT ?2 + 0";
inline constexpr const char* kDays =
    "SELECT day_key, timezone, document, created_at, updated_at, deleted_at, archived_at FROM "
    "day_dump_days WHERE updated_at >= ?1 ORDER BY updated_at ASC, day_key ASC LIMIT ?2 + 0";
inline constexpr const char* kDayItems =
    "SELECT id, day_key, kind, document, media_object_id, created_at, updated_at, deleted_at FROM "
    "day_dump_items WHERE updated_at >= ?1 ORDER BY updated_at ASC, id ASC LIMIT ?2 + 0";
inline constexpr const char* kRecords =
    "SELECT collection, document_id, document, created_at, updated_at, deleted_at FROM records WHERE "
    "updated_at >= ?1 ORDER BY updated_at ASC, collection ASC, document_id ASC LIMIT ?2 + 0";
inline constexpr const char* kCustomCollections =
    "SELECT id, document, created_at, updated_at, deleted_at FROM custom_collections WHERE updated_at "
    ">= ?1 ORDER BY updated_at ASC, id ASC LIMIT ?2 + 0";
inline constexpr const char* kCollectionItems =
    "SELECT collection_id, bookmark_id, position, created_at, updated_at, deleted_at FROM "
    "custom_collection_items WHERE updated_at >= ?1 ORDER BY updated_at ASC, collection_id ASC, "
    "bookmark_id ASC LIMIT ?2 + 0";
inline constexpr const char* kMediaObjects =
    "SELECT id, role, mime_type, size_bytes, sha256, status, created_at, updated_at, deleted_at FROM "
    "media_objects WHERE updated_at >= ?1 ORDER BY updated_at ASC, id ASC LIMIT ?2 + 0";

inline constexpr std::array kAll = {kBookmarks,       kDays,        kDayItems, kRecords, kCustomCollections,
                                    kCollectionItems, kMediaObjects};

}  // namespace mivo_server_store::store::feed_sql
