/*
 * Writes a snapshot of the store as an unkeyed database file, page by page, inside one read
 * transaction. Page 1 is read first because it gives the page size, the reserve and the free-list
 * head; the free list is then walked and verified before the output file is created. The copy loop
 * looks each page up in the resulting map to decide which bytes to blank, and patches the header
 * fields of page 1 on the way. Once the file exists, failures found by the loop's own checks go
 * through one lambda that deletes it and throws.
 */
#include "page_snapshot.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace mivo_server_store::store {
namespace {

// Offsets in the database header (the first 100 bytes of page 1).
constexpr std::size_t kWriteVersion = 18, kReadVersion = 19, kReserve = 20, kChangeCounter = 24,
                      kPageCount = 28, kFirstTrunk = 32, kFreeCount = 36, kValidFor = 92, kHeaderBytes = 100;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Stores the most significant byte first, the reverse of be32: 300 becomes 00 00 01 2C.
void put_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

std::vector<unsigned char> read_page(Connection& c, std::uint32_t pgno) {
  auto s = c.prepare("SELECT data FROM sqlite_dbpage WHERE pgno = ?1");
  s.bind(1, static_cast<std::int64_t>(pgno));
  if (!s.step() || s.type(0) != SQLITE_BLOB)
    throw ServerStoreError::sql("page " + std::to_string(pgno) + " of the store could not be read");
  const auto* data = static_cast<const unsigned char*>(s.blob(0));
  // The bytes are copied out because the blob belongs to the statement, which ends with this
  // function.
  return {data, data + s.bytes(0)};
}

// The free pages: for a trunk page, how many of its leading bytes are in use (the link and the list
// of leaves); for a leaf, 0. The list is checked as it is walked, so a damaged one ends the copy.
std::unordered_map<std::uint32_t, std::size_t> free_pages(Connection& c,
                                                          const std::vector<unsigned char>& first,
                                                          std::uint32_t page_count, std::size_t usable) {
  std::unordered_map<std::uint32_t, std::size_t> out;
  const std::uint32_t expected = be32(first.data() + kFreeCount);
  const auto damaged = [] { return ServerStoreError::sql("the store's free-page list is damaged"); };
  for (std::uint32_t trunk = be32(first.data() + kFirstTrunk); trunk != 0;) {
    // A trunk already in the map means the list loops or shares a page, so this check also
    // guarantees that the walk ends.
    if (trunk > page_count || out.contains(trunk)) throw damaged();
    const auto page = read_page(c, trunk);
    const std::uint32_t leaves = be32(page.data() + 4);
    if (leaves > (usable - 8) / 4) throw damaged();
    // The link and the leaf count take 8 bytes and each leaf number 4, so a trunk with two leaves
    // keeps 16 bytes.
    out.emplace(trunk, 8 + std::size_t{leaves} * 4);
    for (std::uint32_t i = 0; i < leaves; ++i) {
      const std::uint32_t leaf = be32(page.data() + 8 + std::size_t{i} * 4);
      if (leaf == 0 || leaf > page_count || !out.emplace(leaf, 0).second) throw damaged();
    }
    trunk = be32(page.data());
  }
  // The header's count covers trunks and leaves alike: trunk 5 listing leaves 7 and 9 makes three
  // entries and must match a count of 3.
  if (out.size() != expected) throw damaged();
  return out;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::uint64_t write_page_copy(Connection& c, const fs::path& dest) {
  const Transaction read(c);  // every page from one state of the store
  std::vector<unsigned char> first = read_page(c, 1);
  if (first.size() < 512 || first.size() > 65536)
    throw ServerStoreError::sql("the store's first page has an unexpected size");
  const std::size_t page_size = first.size();
  const std::size_t reserve = first[kReserve];
  const auto page_count = one_row(c, "PRAGMA page_count", [](const Stmt& s) { return s.i64(0); });
  if (!page_count || *page_count < 1 || *page_count > UINT32_MAX || reserve >= page_size - kHeaderBytes)
    throw ServerStoreError::sql("the store's header is damaged");
  const auto count = static_cast<std::uint32_t>(*page_count);
  const auto free = free_pages(c, first, count, page_size - reserve);

  // The x mode refuses an existing file, and the removing lambda is defined only after this
  // succeeds, so it deletes only a file created here.
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(dest.c_str(), "wbx"));
  if (!out) throw ServerStoreError::io(std::generic_category().message(errno));
  const auto fail = [&](const std::string& why) {
    // The file is closed before it is removed. The reason was already turned into text by the
    // caller, so later changes to errno do not affect it.
    out.reset();
    std::error_code ignored;
    fs::remove(dest, ignored);
    throw ServerStoreError::io(why);
  };
  std::vector<unsigned char> page(page_size);
  std::uint32_t written = 0;
  auto s = c.prepare("SELECT pgno, data FROM sqlite_dbpage ORDER BY pgno");
  while (s.step()) {
    const auto pgno = static_cast<std::uint32_t>(s.i64(0));
    // The size must match before the memcpy below, which reads exactly page_size bytes; the number
    // check catches a gap or an extra page.
    if (pgno != written + 1 || static_cast<std::size_t>(s.bytes(1)) != page_size || pgno > count)
      fail("the store's pages could not be read in order");
    std::memcpy(page.data(), s.blob(1), page_size);
    if (const auto f = free.find(pgno); f != free.end()) {
      // One call serves both kinds of free page: a leaf maps to 0 and is cleared whole, a trunk is
      // cleared after its list, reserved tail included.
      std::memset(page.data() + f->second, 0, page_size - f->second);
    } else {
      std::memset(page.data() + page_size - reserve, 0, reserve);
    }
    if (pgno == 1) {
      // A rollback-journal database whose header's page count is valid.
      page[kWriteVersion] = page[kReadVersion] = 1;
      put_be32(page.data() + kPageCount, count);
      // SQLite relies on the header's page count only when this field equals the change counter.
      std::memcpy(page.data() + kValidFor, page.data() + kChangeCounter, 4);
    }
    if (std::fwrite(page.data(), 1, page_size, out.get()) != page_size)
      fail(std::generic_category().message(errno));
    ++written;
  }
  if (written != count) fail("the store's pages could not be read in order");
  // Closing flushes buffered bytes, so a write error may first appear here. The pointer is
  // released beforehand, which leaves the lambda nothing to close again.
  if (std::fclose(out.release()) != 0) fail(std::generic_category().message(errno));
  return std::uint64_t{count} * page_size;
}

}  // namespace mivo_server_store::store
