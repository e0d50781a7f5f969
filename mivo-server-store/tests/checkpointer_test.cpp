// The writer's log is copied back into the database file by the checkpointer's own thread, never by
// the commits; when the checkpointer cannot, the writer still bounds the log itself.
#include "checkpointer.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "mivo_testing/temp_dir.hpp"
#include "sync_fault_vfs.hpp"

namespace {

namespace fs = std::filesystem;
using mivo_server_store::store::Checkpointer;
using mivo_server_store::store::Connection;

constexpr int kStartFrames = 40;

std::unique_ptr<Connection> open_on(const fs::path& path, const char* vfs, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  auto conn = std::make_unique<Connection>(db);
  if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  return conn;
}

// A write-ahead-logged file with a table, each commit synced.
std::unique_ptr<Connection> open_writer(const fs::path& path, const char* vfs) {
  auto conn = open_on(path, vfs, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  conn->exec(
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
      "CREATE TABLE IF NOT EXISTS pages (n INTEGER PRIMARY KEY, b BLOB)");
  return conn;
}

// `commits` transactions of about `pages` new pages each.
void write(Connection& conn, int commits, int pages) {
  for (int i = 0; i < commits; ++i)
    conn.prepare(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
            "INSERT INTO pages (b) SELECT zeroblob(3900) FROM n")
        .bind(1, pages)
        .run();
}

// The most frames the log file has held.
std::uintmax_t log_frames(const fs::path& path) {
  constexpr std::uintmax_t kHeader = 32;
  constexpr std::uintmax_t kFrame = 24 + 4096;
  const auto size = fs::file_size(fs::path(path.string() + "-wal"));
  return size < kHeader ? 0 : (size - kHeader) / kFrame;
}

TEST(Checkpointer, CopiesTheLogOnItsOwnThreadNotInTheCommits) {
  mivo_testing::TempDir dir;
  const auto path = dir.path() / "log.sqlite";
  mivo_test::SyncFaultVfs vfs{"checkpointer-test"};
  auto writer = open_writer(path, vfs.name());
  const auto here = std::this_thread::get_id();
  const int set_up = vfs.database_syncs_on(here);  // creating the file syncs it
  {
    Checkpointer checkpointer(writer->get(), open_on(path, vfs.name(), SQLITE_OPEN_READWRITE), kStartFrames);
    write(*writer, 20, 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vfs.database_syncs() == set_up && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(checkpointer.runs(), 0);
    EXPECT_GT(vfs.database_syncs(), set_up);
    EXPECT_EQ(vfs.database_syncs_on(here), set_up);
  }
  // Without it the writer checkpoints by itself again.
  write(*writer, 2 * Checkpointer::kStartFrames / 10, 10);
  EXPECT_GT(vfs.database_syncs_on(here), set_up);
}

TEST(Checkpointer, WriterBoundsTheLogWhenTheCheckpointerCannotCopy) {
  mivo_testing::TempDir dir;
  const auto path = dir.path() / "log.sqlite";
  auto writer = open_writer(path, nullptr);
  // A read-only connection cannot write the database file: every one of its checkpoints fails.
  Checkpointer checkpointer(writer->get(), open_on(path, nullptr, SQLITE_OPEN_READONLY), kStartFrames);
  constexpr int kPages = 10;
  write(*writer, 6 * Checkpointer::kWriterFactor * kStartFrames / kPages, kPages);
  // Bounded (a writer's checkpoint meeting one of the checkpointer's is left to the next commit),
  // not six times the bound it writes.
  EXPECT_LE(log_frames(path), static_cast<std::uintmax_t>(2 * Checkpointer::kWriterFactor * kStartFrames));
}

}  // namespace
