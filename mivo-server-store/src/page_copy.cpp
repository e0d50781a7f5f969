/*
 * Copies an open SQLite database to a new file by reading its pages in number order through
 * sqlite_dbpage. A savepoint comes first, so the header check, the free-list walk and the page
 * loop all see one state. The header yields the per-page reserve and the start of the free list;
 * the walk turns that list into a set of leaf pages, which the loop writes as zeros. Other pages
 * are copied with only their reserved tail cleared. Output gathers in a batch that is flushed when
 * full and once more after the last page.
 */
#include "page_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "mivo_server_store/library.hpp"

namespace fs = std::filesystem;

namespace mivo_server_store::store {
namespace {

constexpr std::size_t kHeaderReserveOffset = 20;
constexpr std::size_t kHeaderPageCountOffset = 28;
constexpr std::size_t kHeaderFirstTrunkOffset = 32;
constexpr std::size_t kWriteBatch = 4u << 20;

// The leading bytes are widened before the shift, since a byte promotes to signed int and shifting
// it by 24 could overflow. Bytes 00 01 02 03 give 66051.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail_io(const fs::path& path) {
  throw ServerStoreError::io(path.string() + ": " + std::system_category().message(errno));
}

void write_all(const File& f, const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero return counts as failure too, so a write that makes no progress cannot loop forever.
    if (n <= 0) fail_io(path);
    done += static_cast<std::size_t>(n);
  }
}

// Ends the read transaction that the copy's statements share, whichever way the copy ends.
struct ReadTransaction {
  sqlite3* db;
  explicit ReadTransaction(sqlite3* d) : db(d) {
    if (sqlite3_exec(db, "SAVEPOINT page_copy", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw ServerStoreError::sql(sqlite3_errmsg(db));
  }
  ~ReadTransaction() {
    // ROLLBACK TO leaves the savepoint in place, so RELEASE must follow to remove it.
    sqlite3_exec(db, "ROLLBACK TO page_copy", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "RELEASE page_copy", nullptr, nullptr, nullptr);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
};

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  Statement s(nullptr, sqlite3_finalize);
  const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  // Ownership is taken before the result check, so a throw cannot leak the statement.
  s.reset(raw);
  if (rc != SQLITE_OK) throw ServerStoreError::sql(sqlite3_errmsg(db));
  return s;
}

// The leaf pages of the free list, read trunk by trunk.
std::unordered_set<std::uint32_t> free_leaves(sqlite3* db, std::uint32_t trunk, std::uint32_t page_count,
                                              std::size_t usable) {
  std::unordered_set<std::uint32_t> leaves;
  Statement page = prepare(db, "SELECT data FROM sqlite_dbpage('main') WHERE pgno = ?");
  std::unordered_set<std::uint32_t> trunks;
  // Page 0 ends the list. A trunk past the page count or already visited also ends the walk, so a
  // list that loops back still terminates.
  while (trunk != 0 && trunk <= page_count && trunks.insert(trunk).second) {
    sqlite3_reset(page.get());
    sqlite3_bind_int64(page.get(), 1, trunk);
    if (sqlite3_step(page.get()) != SQLITE_ROW) throw ServerStoreError::sql(sqlite3_errmsg(db));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(page.get(), 0));
    if (data == nullptr || static_cast<std::size_t>(sqlite3_column_bytes(page.get(), 0)) < usable)
      throw ServerStoreError::sql("unexpected free-list page " + std::to_string(trunk));
    const std::uint32_t count = be32(data + 4);
    // The count comes from the page, so it is also bounded by the usable size: with 4068 usable
    // bytes, i stops after 1014, whose entry ends exactly at byte 4068.
    for (std::uint32_t i = 0; i < count && 8 + 4 * std::size_t{i} + 4 <= usable; ++i)
      leaves.insert(be32(data + 8 + 4 * std::size_t{i}));
    trunk = be32(data);
  }
  return leaves;
}

}  // namespace

void write_page_copy(sqlite3* db, const fs::path& dest) {
  // Declared before the statement so that it is destroyed after it: the read is finalized before
  // the savepoint goes.
  const ReadTransaction tx(db);
  Statement read = prepare(db, "SELECT pgno, data FROM sqlite_dbpage('main') ORDER BY pgno");
  if (sqlite3_step(read.get()) != SQLITE_ROW) throw ServerStoreError::sql(sqlite3_errmsg(db));
  std::size_t reserve = 0;
  std::unordered_set<std::uint32_t> free;
  {
    const auto* header = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.get(), 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1));
    if (sqlite3_column_int64(read.get(), 0) != 1 || header == nullptr || size < 512 ||
        size <= std::size_t{header[kHeaderReserveOffset]} + 100)
      throw ServerStoreError::sql("unexpected database header");
    reserve = header[kHeaderReserveOffset];
    free = free_leaves(db, be32(header + kHeaderFirstTrunkOffset), be32(header + kHeaderPageCountOffset),
                       size - reserve);
  }

  File out;
  out.fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd < 0) fail_io(dest);
  std::vector<std::uint8_t> batch;
  batch.reserve(kWriteBatch);
  std::int64_t expected = 1;
  int rc = SQLITE_ROW;
  // The row stepped to for the header check is still current, so page 1 is written before the
  // first step here.
  for (; rc == SQLITE_ROW; rc = sqlite3_step(read.get())) {
    const std::int64_t pgno = sqlite3_column_int64(read.get(), 0);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.get(), 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1));
    if (pgno != expected++ || data == nullptr || size <= reserve)
      throw ServerStoreError::sql("unexpected page " + std::to_string(pgno) + " in the database");
    const std::size_t at = batch.size();
    if (free.contains(static_cast<std::uint32_t>(pgno))) {
      batch.resize(at + size, 0);
    } else {
      batch.insert(batch.end(), data, data + size);
      // With 4096-byte pages and a reserve of 28, this clears bytes 4068 to 4095 of the page just
      // appended.
      std::memset(batch.data() + at + size - reserve, 0, reserve);
    }
    if (batch.size() >= kWriteBatch) {
      write_all(out, dest, batch);
      batch.clear();
    }
  }
  if (rc != SQLITE_DONE) throw ServerStoreError::sql(sqlite3_errmsg(db));
  write_all(out, dest, batch);
  const int fd = out.fd;
  // Giving up the descriptor first keeps File from closing it twice, while the explicit close can
  // still report an error.
  out.fd = -1;
  if (::close(fd) != 0) fail_io(dest);
}

}  // namespace mivo_server_store::store
