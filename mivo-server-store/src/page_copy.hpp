// Plain copy of an open database, page for page: every page at its own offset, so pages that did
// not change between two copies are the same bytes at the same place (a logical export rewrites
// and shifts every page after the first changed row). The per-page reserve (the cipher's nonce and
// tag) and the content of free-list leaf pages are zeroed: the copy carries neither, and deleted
// rows left on free pages do not reach it. Call with the connection's lock held; the copy is read
// in one read transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>

namespace mivo_server_store::store {

// Writes the copy to `dest`, which must not exist. Throws ServerStoreError.
void write_page_copy(sqlite3* db, const std::filesystem::path& dest);

}  // namespace mivo_server_store::store
