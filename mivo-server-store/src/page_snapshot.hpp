// The database snapshot as a copy of the store's pages, in their order and at their offsets, each
// read through the pager (decrypted when the store is keyed), so that a page the store has not
// written since an earlier snapshot has the same bytes at the same place in both: a backup's
// fixed-size chunks of the unchanged part stay the same. Free pages and every page's reserved tail
// (the cipher's nonce and tag) are written as zeros, so the copy holds only live content and depends
// on nothing but it. The copy is an unkeyed database in rollback-journal mode.
//
// The caller holds the store mutex (no write interleaves); the pages are read in one transaction.
#pragma once

#include <cstdint>
#include <filesystem>

#include "sql.hpp"

namespace mivo_server_store::store {

// Writes the copy to `dest`, which must not exist; returns its size in bytes. Failures are
// ServerStoreError values (sql for the reads, io for the file); a partial file is removed.
std::uint64_t write_page_copy(Connection& c, const std::filesystem::path& dest);

}  // namespace mivo_server_store::store
