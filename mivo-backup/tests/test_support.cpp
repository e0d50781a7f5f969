/*
 * Builds what the backup tests run on: quickly derived keys, repeatable byte patterns, whole-file
 * reads and writes, and a small SQLite library with blobs filed by digest. TestLibrary is the
 * source side, which adds rows and blobs and copies the database out. TestLayout opens a directory
 * of the same shape after a restore and counts its live rows. Both work out blob paths alike, and
 * must go on doing so for restored blobs to be found. The database is opened for each operation
 * and closed after it.
 */
#include "test_support.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/set.hpp"

namespace mivo_backup::testing {

BackupKey fast_key(std::string_view passphrase) {
  // The salt is fixed, so the same passphrase gives the same key in each call and one key can open
  // what another sealed.
  const std::vector<std::uint8_t> salt = bytes_of("fixed-test-salt!");
  return BackupKey::derive(passphrase, salt, {8, 1, 1});
}

void make_fast_set(const fs::path& root, std::string_view passphrase) {
  const std::vector<std::uint8_t> salt = bytes_of("fast-set-salt-16");
  const BackupKey key = BackupKey::derive(passphrase, salt, {8, 1, 1});
  KeyInfo info;
  info.salt = crypto::base64_encode(salt);
  // Must be the parameters the key above was derived with. Otherwise the right passphrase would
  // later derive another key and fail the stored check.
  info.params = {8, 1, 1};
  info.key_check = crypto::base64_encode(key.seal_key_check());
  info.key_id = key.key_id_hex();
  BackupSet(root).write_keyinfo(info);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A xorshift generator: equal size and seed give equal bytes, and a longer output starts with the
// shorter one of the same seed.
std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  // The + 1 keeps seed 0 from starting at zero, a state that the shifts would never leave.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // A bare file name has an empty parent, which create_directories would refuse.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("write failed: " + path.string());
}

// A file that cannot be opened reads as empty and does not throw, so a test sees it as a content
// mismatch.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;

Db open_db(const fs::path& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned before the result is checked: SQLite usually hands back a handle even when opening
  // fails, and it has to be closed too. The message is copied from it before that happens.
  Db db(raw);
  if (rc != SQLITE_OK) {
    throw BackupError::store("could not open the Mivo server store: " +
                             std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  return db;
}

void exec_on(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string message = err ? err : "error";
    // SQLite allocated the text, so it is copied first and then freed with SQLite's own function.
    sqlite3_free(err);
    throw BackupError::store(message);
  }
}

std::uint64_t count(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    throw BackupError::store(sqlite3_errmsg(db));
  std::uint64_t n = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW) n = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 0));
  // An unfinished statement would make sqlite3_close refuse, leaving the connection open.
  sqlite3_finalize(stmt);
  return n;
}

}  // namespace

// An existing library can be opened again, but media_ starts empty, so live_media_blobs then lists
// only what is added through this object.
TestLibrary::TestLibrary(fs::path dir) : dir_(std::move(dir)) {
  fs::create_directories(dir_ / "media" / "blobs");
  exec(
      "CREATE TABLE IF NOT EXISTS bookmarks(id INTEGER PRIMARY KEY, url TEXT, deleted_at TEXT);"
      "CREATE TABLE IF NOT EXISTS media_objects(id TEXT PRIMARY KEY, sha256 TEXT, deleted_at TEXT);");
}

void TestLibrary::exec(const std::string& sql) {
  const Db db = open_db(dir_ / "store.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  exec_on(db.get(), sql);
}

void TestLibrary::add_bookmark(std::string_view url, bool deleted) {
  exec("INSERT INTO bookmarks(url, deleted_at) VALUES('" + std::string(url) + "', " +
       (deleted ? "'2025-01-01'" : "NULL") + ")");
}

// The blob goes to disk before its row, so no row points to a missing file. Equal bytes under two
// ids share one blob, while a repeated id fails on the primary key and leaves media_ as it was.
std::string TestLibrary::add_media(std::string_view id, const std::vector<std::uint8_t>& bytes) {
  std::string sha = crypto::sha256_hex(bytes);
  write_file(blob_path(sha), bytes);
  exec("INSERT INTO media_objects(id, sha256) VALUES('" + std::string(id) + "', '" + sha + "')");
  media_[std::string(id)] = sha;
  return sha;
}

void TestLibrary::snapshot(const fs::path& dest) {
  const Db src = open_db(dir_ / "store.sqlite", SQLITE_OPEN_READONLY);
  // Writes a consistent copy from a read-only connection. SQLite refuses a destination that
  // already exists and is not empty.
  exec_on(src.get(), "VACUUM INTO '" + dest.string() + "'");
}

std::vector<library::MediaBlobRef> TestLibrary::live_media_blobs() {
  std::vector<library::MediaBlobRef> out;
  for (const auto& [id, sha] : media_) {
    std::error_code ec;
    // An object whose blob file is gone is left out. The rest come in id order, as the map is
    // sorted.
    if (fs::exists(blob_path(sha), ec)) out.push_back({id, sha});
  }
  return out;
}

fs::path TestLibrary::blob_path(std::string_view sha256) const {
  // A digest starting "ab12" lies in directory "ab" under a name starting "12".
  return dir_ / "media" / "blobs" / std::string(sha256.substr(0, 2)) / std::string(sha256.substr(2));
}

void TestLayout::open_media(const fs::path& library_dir) {
  std::error_code ec;
  fs::create_directories(library_dir / "media" / "blobs", ec);
  // Tried only if the first call succeeded, so that the first error is the one reported.
  if (!ec) fs::create_directories(library_dir / "media" / "staging", ec);
  if (ec) throw BackupError::store("media blob io: " + ec.message());
}

fs::path TestLayout::blob_path(const fs::path& library_dir, std::string_view sha256) const {
  return library_dir / "media" / "blobs" / std::string(sha256.substr(0, 2)) / std::string(sha256.substr(2));
}

library::LiveCounts TestLayout::open_and_count(const fs::path& library_dir) {
  // Opened without the create flag: a missing database is an error here, not a new empty one.
  const Db db = open_db(library_dir / "store.sqlite", SQLITE_OPEN_READONLY);
  return {count(db.get(), "SELECT COUNT(*) FROM bookmarks WHERE deleted_at IS NULL"),
          count(db.get(), "SELECT COUNT(*) FROM media_objects WHERE deleted_at IS NULL")};
}

}  // namespace mivo_backup::testing
