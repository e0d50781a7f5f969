/*
 * Opens the store's SQLite database, encrypted or plain, and builds the server store around it.
 * Opening with a key first settles any interrupted conversion, then encrypts a plaintext file
 * through a verified copy, a journal and two renames, and finally proves the key by reading the
 * schema. The store then migrates the schema, rebuilds search rows after a conversion, and opens
 * the media tree and the read connections, in that order. Index checks and snapshots run later on
 * the writer connection under the store's mutex.
 */
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "conversion_journal.hpp"
#include "group_commit.hpp"
#include "mivo_server_store/cipher.hpp"
#include "mivo_server_store/library.hpp"
#include "ranked_orders.hpp"
#include "read_pool.hpp"
#include "schema.hpp"
#include "sql.hpp"

namespace fs = std::filesystem;

namespace mivo_server_store::cipher {
namespace {

using store::ServerStoreError;

// A connection of its own until handed over raw; its failures are mivo_sql::Error, each met here.
using Handle = mivo_sql::Connection;

Handle open_handle(const fs::path& path, int flags) {
  try {
    return Handle::open(path.c_str(), flags);
  } catch (const mivo_sql::Error& e) {
    throw ServerStoreError::open(e.message());
  }
}

// Creates the file when it is missing, so callers that care must check for it beforehand.
Handle open_raw(const fs::path& path) {
  return open_handle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// The first column of the first row, or nothing with SQLite's message in `error`.
std::optional<std::int64_t> query_int(const Handle& db, const char* sql, std::string* error = nullptr) {
  try {
    auto s = db.prepare_once(sql);
    if (s.step()) return s.as_integer(0);
    if (error) *error = sqlite3_errmsg(db.handle());
  } catch (const mivo_sql::Error& e) {
    if (error) *error = e.message();
  }
  return std::nullopt;
}

// The x'...' form hands SQLCipher the key bytes directly instead of a passphrase to derive them
// from. The key is pasted in unescaped, which relies on valid_key having allowed hex digits only.
std::string key_statement(const std::string& key) { return "PRAGMA key = \"x'" + key + "'\";"; }

// Success here does not prove the key right: SQLCipher notices a wrong one only when it first
// reads a page. That is why the callers follow up with a query on sqlite_master.
void apply_key(const Handle& db, const std::string& key) {
  if (const auto failure = db.try_exec(key_statement(key)))
    throw ServerStoreError::open("could not apply the database key: " + failure->message);
}

fs::path with_suffix(const fs::path& p, const char* suffix) { return fs::path(p.string() + suffix); }

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void reached(ConversionHook* hook, ConversionStep step) {
  if (hook) hook->reached(step);
}

// The main file goes last. If this is cut short, the backup still exists under the name that open
// looks for, and the next keyed open finishes the removal.
void remove_backup(const fs::path& backup) {
  remove_quietly(with_suffix(backup, "-wal"));
  remove_quietly(with_suffix(backup, "-shm"));
  remove_quietly(backup);
}

// The journal is written before each step that moves a file and removed only once the step after it
// is durable, so recovery always knows which side of the swap the files are on.
void convert(const fs::path& path, const std::string& key, ConversionHook* hook) {
  const fs::path encrypted = with_suffix(path, ".encrypted");
  const fs::path backup = with_suffix(path, ".plaintext-backup");
  // A copy left by an interrupted attempt would be attached with its old tables inside, and the
  // export would collide with them.
  remove_quietly(encrypted);

  std::int64_t source_version = 0;
  std::int64_t source_objects = 0;
  {
    // The inner block closes this connection before the file is renamed.
    const Handle plain = open_raw(path);
    (void)plain.try_exec("PRAGMA journal_mode = DELETE");
    source_version = query_int(plain, "PRAGMA user_version").value_or(0);
    source_objects = query_int(plain, "SELECT count(*) FROM sqlite_master").value_or(0);
    // sqlcipher_export copies schema and data but not user_version, so the batch sets it
    // explicitly; without it the migration would take the copy for a version 0 store.
    const std::string batch = "ATTACH DATABASE " + quote_path(encrypted) + " AS encrypted KEY \"x'" + key +
                              "'\";SELECT sqlcipher_export('encrypted');PRAGMA encrypted.user_version = " +
                              std::to_string(source_version) + ";DETACH DATABASE encrypted;";
    if (const auto failure = plain.try_exec(batch))
      throw ServerStoreError::open("could not encrypt the store: " + failure->message);
  }
  reached(hook, ConversionStep::Exported);
  {
    // Reading the copy back through a fresh connection shows that the file on disk opens with this
    // key.
    const Handle copy = open_raw(encrypted);
    apply_key(copy, key);
    std::string error;
    const auto objects = query_int(copy, "SELECT count(*) FROM sqlite_master", &error);
    if (!objects) throw ServerStoreError::open("encrypted store unreadable: " + error);
    // The fallback is -1 here but 0 for the source, so a failed read cannot pass for a version 0
    // store.
    const auto version = query_int(copy, "PRAGMA user_version").value_or(-1);
    // With 12 objects at version 7 in the source, the copy must report 12 and 7; 11 and 7 throws.
    // Nothing has been moved yet, so the original stays in use.
    if (*objects != source_objects || version != source_version) {
      throw ServerStoreError::open("encrypted copy does not match the original (tables " +
                                   std::to_string(*objects) + " vs " + std::to_string(source_objects) +
                                   ", user_version " + std::to_string(version) + " vs " +
                                   std::to_string(source_version) + ")");
    }
  }
  // A crash before this point leaves at most a stray encrypted copy, which the next conversion
  // deletes. From here on the files may move, and recovery needs the journal to interpret them.
  journal::write(path, journal::kCopyVerified);
  reached(hook, ConversionStep::Journaled);
  std::error_code ec;
  fs::rename(path, backup, ec);
  if (ec) {
    // The original never left its path, so there is nothing to recover.
    journal::remove(path);
    throw ServerStoreError::open("could not set the plaintext store aside: " + ec.message());
  }
  // Makes the first rename durable before the second one starts, so the two cannot reach the disk
  // in the opposite order.
  journal::sync_directory_of(path);
  reached(hook, ConversionStep::SetAside);
  fs::rename(encrypted, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::rename(backup, path, ignored);
    // If putting the original back failed as well, the journal stays and the next open tries the
    // restore again.
    if (!ignored) journal::remove(path);
    throw ServerStoreError::open("could not move the encrypted store into place: " + ec.message());
  }
  journal::sync_directory_of(path);
  reached(hook, ConversionStep::Swapped);
  // With this mark recorded, recovery goes straight to deleting the backup without examining the
  // files.
  journal::write(path, journal::kEncryptedInPlace);
  reached(hook, ConversionStep::SwapJournaled);
  remove_backup(backup);
  reached(hook, ConversionStep::BackupRemoved);
  journal::remove(path);
}

}  // namespace

// Must run before anything judges or opens the database file, since between the two renames
// nothing exists at its path. Without a journal it does nothing, so calling it twice is harmless.
void recover_conversion(const fs::path& path) {
  const auto step = journal::read(path);
  if (!step) return;
  const fs::path encrypted = with_suffix(path, ".encrypted");
  const fs::path backup = with_suffix(path, ".plaintext-backup");
  std::error_code ec;
  // The copy-verified mark covers three crash points. Before the first rename the path holds
  // plaintext; between the renames it is missing; after both it is encrypted and the .encrypted
  // file is gone. Only the last counts as swapped; the other two are undone.
  const bool swapped = *step == journal::kEncryptedInPlace ||
                       (fs::exists(path, ec) && !is_plaintext(path) && !fs::exists(encrypted, ec));
  if (swapped) {
    // The encrypted copy was checked and moved into place: finish by deleting the plain backup.
    remove_backup(backup);
  } else {
    // Undo: the plain file goes back to its path; a keyed open converts it again from the start.
    if (!fs::exists(path, ec) && fs::exists(backup, ec)) {
      fs::rename(backup, path, ec);
      // Throwing before the journal is removed leaves the state intact for another attempt.
      if (ec) {
        throw ServerStoreError::open("could not restore the plaintext store from " + backup.string() + ": " +
                                     ec.message());
      }
      journal::sync_directory_of(path);
    }
    remove_quietly(encrypted);
  }
  journal::remove(path);
}

// Exactly 32 bytes in hex; unlike content keys, uppercase digits are accepted.
bool valid_key(const std::string& key) noexcept {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool is_plaintext(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char header[16];
  in.read(header, sizeof header);
  // The length is given explicitly because the header's sixteenth byte is a NUL, which a plain C
  // string would drop. Missing, empty or shorter files count as not plaintext, so callers must not
  // read false as encrypted without also checking existence or size.
  return in.gcount() == 16 && std::string_view(header, 16) == std::string_view("SQLite format 3\0", 16);
}

// Returns the path as a single-quoted SQL literal with inner quotes doubled: /a/o'b becomes
// '/a/o''b'. Throws instead of building a statement from malformed text.
std::string quote_path(const fs::path& path) {
  const std::string& text = path.native();
  // Reject text that is not UTF-8 by a strict decode.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80             ? 1
                      : (b & 0xE0) == 0xC0 ? 2
                      : (b & 0xF0) == 0xE0 ? 3
                      : (b & 0xF8) == 0xF0 ? 4
                                           : 0;
    // Refuses a stray continuation byte (length 0), a sequence cut off by the end of the text, and
    // the lead bytes C0 and C1, which could only begin overlong forms. For é, C3 A9, the length is
    // 2 and both bytes pass.
    if (len == 0 || i + len > text.size() || (len == 2 && b < 0xC2)) {
      throw store::ServerStoreError::open("database path is not valid UTF-8");
    }
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        throw store::ServerStoreError::open("database path is not valid UTF-8");
      }
    }
    i += len;
  }
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Returns a raw connection the caller must take over, and whether a conversion took place. A
// missing file is created; a new or empty one is not converted, because it lacks the plaintext
// header.
Opened open(const fs::path& path, const std::optional<std::string>& key, ConversionHook* hook) {
  bool converted = false;
  if (key && !valid_key(*key)) throw ServerStoreError::open("database key must be 64 hex characters");
  recover_conversion(path);
  if (key) {
    std::error_code ec;
    if (fs::exists(path, ec) && is_plaintext(path)) {
      convert(path, *key, hook);
      converted = true;
    }
    const fs::path backup = with_suffix(path, ".plaintext-backup");
    // Backup removal ignores errors, so a plaintext copy can outlive its journal. It is deleted
    // only while a nonempty check is not needed to tell the store apart: the path exists and lacks
    // the plaintext header.
    if (fs::exists(backup, ec) && fs::exists(path, ec) && !is_plaintext(path)) {
      remove_backup(backup);
    }
  }
  std::error_code ec;
  // For a missing file file_size returns the largest value and sets ec, so the ec test is what
  // lets a new store through. An empty file passes through the size test.
  if (!key && fs::file_size(path, ec) > 0 && !ec && !is_plaintext(path))
    throw ServerStoreError::open("the store at " + path.string() +
                                 " is encrypted; start the server with its database key");
  Handle h = open_raw(path);
  // A wrong key is reported once, by us; the cipher's own log lines would only repeat it as noise.
  (void)h.try_exec("PRAGMA cipher_log_level = NONE");
  if (key) {
    apply_key(h, *key);
    std::string error;
    // The first real read of the file, where a wrong key shows.
    if (!query_int(h, "SELECT count(*) FROM sqlite_master", &error)) {
      throw ServerStoreError::open("database key rejected: it does not open the encrypted store at " +
                                   path.string() + " (" + error + ")");
    }
  }
  return {h.release(), converted};
}

// The no-mutex flag turns off SQLite's own locking, so one connection must not be used by two
// threads at once. The probe query makes a bad key or unreadable file fail here rather than at the
// first real read.
sqlite3* open_reader(const fs::path& path, const std::optional<std::string>& key) {
  Handle h = open_handle(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  (void)h.try_exec("PRAGMA cipher_log_level = NONE");
  if (key) apply_key(h, *key);
  std::string error;
  if (!query_int(h, "SELECT count(*) FROM sqlite_master", &error))
    throw ServerStoreError::open("read connection refused: " + error);
  return h.release();
}

}  // namespace mivo_server_store::cipher

namespace mivo_server_store::store {

namespace {
constexpr std::string_view kSqlPrefix = "server store: ";

// Drops the prefix from SQL errors so that rewrapping does not repeat it: "server store: disk
// full" becomes "disk full". Other variants keep their text.
std::string sqlite_text(const ServerStoreError& e) {
  std::string_view m = e.what();
  if (e.variant() == ServerStoreError::Variant::Sql && m.substr(0, kSqlPrefix.size()) == kSqlPrefix) {
    m.remove_prefix(kSqlPrefix.size());
  }
  return std::string(m);
}

std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

// Every open that succeeded left the media directory behind, so a store directory that has one but no
// database (or an empty one) lost its library: refuse rather than start a new, empty one over it.
void refuse_lost_database(const fs::path& dir, const fs::path& db_path) {
  std::error_code ec;
  if (!fs::is_directory(dir / "media", ec)) return;
  // The write-ahead log counts too: after a crash, committed data may sit there while the main
  // file is still empty.
  if (size_or_zero(db_path) > 0 || size_or_zero(fs::path(db_path.string() + "-wal")) > 0) return;
  throw ServerStoreError::open("the store file " + db_path.string() +
                               (fs::exists(db_path, ec) ? " is empty" : " is missing") +
                               " but this store directory already held a library; restore the file or a "
                               "backup, or move the directory aside to start an empty library");
}

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw ServerStoreError::io(ec.message());
}

// Page caches: the writer keeps the most (vectors, index pages); each reader a smaller share.
constexpr int kWriterCacheKib = 32768;
// In KiB: four readers at 8 MiB each would together match the writer's 32 MiB.
constexpr int kReaderCacheKib = 8192;

// Busy waits, the page cache (`cache_kib` KiB) and the store's SQL functions on a fresh connection.
void prepare_connection(Connection& conn, int cache_kib) {
  // In milliseconds: a locked database is retried for up to five seconds before the statement
  // fails.
  conn.set_busy_timeout(5000);
  (void)conn.try_exec("PRAGMA cache_size = -" + std::to_string(cache_kib));
  schema::register_functions(conn.handle());
}

// The read connections that open; one that fails is left out (its reads go to the others, or to the
// writer when none opened).
std::vector<std::unique_ptr<Connection>> open_readers(const fs::path& db_path,
                                                      const std::optional<std::string>& key,
                                                      const OpenOptions& options,
                                                      const std::shared_ptr<const time::Clock>& clock) {
  std::vector<std::unique_ptr<Connection>> out;
  const auto& opener = options.open_reader ? options.open_reader : cipher::open_reader;
  for (std::size_t i = 0; i < options.read_connections; ++i) {
    try {
      auto conn = std::make_unique<Connection>(opener(db_path, key), clock);
      prepare_connection(*conn, kReaderCacheKib);
      out.push_back(std::move(conn));
    } catch (const ServerStoreError&) {
      continue;
    }
  }
  return out;
}
}  // namespace

// Members initialise in declaration order, and writes_ is built from *clock_, so clock_ must be
// declared before it and must not be null.
ServerStore::ServerStore(std::unique_ptr<Connection> conn, std::unique_ptr<ReadPool> readers,
                         MediaBlobs media, fs::path db_path, bool encrypted,
                         std::shared_ptr<const time::Clock> clock)
    : conn_(std::move(conn)),
      readers_(std::move(readers)),
      group_commit_(std::make_unique<GroupCommit>()),
      ranked_orders_(std::make_unique<RankedOrders>()),
      media_(std::move(media)),
      db_path_(std::move(db_path)),
      encrypted_(encrypted),
      clock_(std::move(clock)),
      writes_(*clock_) {}

ServerStore::~ServerStore() = default;

std::shared_ptr<ServerStore> ServerStore::open(const fs::path& dir, const std::optional<std::string>& key,
                                               const OpenOptions& options) {
  create_dirs(dir);
  const fs::path db_path = dir / "store.sqlite";
  if (key && !cipher::valid_key(*key)) throw ServerStoreError::open("database key must be 64 hex characters");
  // Has to precede the lost-database check: a crash between the two renames leaves no file at
  // db_path, which would look like a lost library although the backup holds it.
  cipher::recover_conversion(db_path);
  refuse_lost_database(dir, db_path);
  const auto opened = cipher::open(db_path, key);
  const auto clock = options.clock ? options.clock : time::system_clock();
  auto conn = std::make_unique<Connection>(opened.db, clock);
  prepare_connection(*conn, kWriterCacheKib);
  // Commits then no longer wait for the disk, so a power cut can lose recent ones or damage the
  // file.
  if (!options.sync_each_commit) (void)conn->try_exec("PRAGMA synchronous = OFF");
  try {
    schema::migrate(*conn);
    if (opened.converted) {
      // The export may renumber the implicit rowids that key the full-text rows.
      Transaction tx(*conn);
      // Runs after the migration, so the rows are rebuilt in the current tables, and all three
      // rebuilds share one commit.
      rebuild_fulltext_rows(*conn);
      rebuild_substring_rows(*conn);
      rebuild_search_keys(*conn);
      tx.commit();
    }
  } catch (const ServerStoreError& e) {
    throw ServerStoreError::open(sqlite_text(e));
  }
  // Created only once the database has opened and migrated. Were it made earlier, a first open
  // that failed could leave a media directory without a database, and the next try would be
  // refused as a lost library.
  auto media = MediaBlobs::open(dir / "media");
  // Opened after the migration, so every reader sees the current schema.
  auto readers = std::make_unique<ReadPool>(open_readers(db_path, key, options, clock));
  return std::shared_ptr<ServerStore>(new ServerStore(std::move(conn), std::move(readers), std::move(media),
                                                      db_path, key.has_value(), clock));
}

// Returns true when the index was out of step, which by then has been repaired. The check and the
// rebuild share one lock and one transaction, so no write through this store falls between them.
bool ServerStore::verify_index() const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  const bool stale = fulltext_out_of_step(*conn_);
  if (stale) {
    rebuild_fulltext_rows(*conn_);
    rebuild_substring_rows(*conn_);
    rebuild_search_keys(*conn_);
  }
  tx.commit();
  return stale;
}

std::uint64_t ServerStore::write_snapshot(const fs::path& dest) const {
  std::error_code ec;
  if (fs::exists(dest, ec))
    throw ServerStoreError::open("snapshot destination already exists: " + dest.string());
  // A bare file name has an empty parent, which create_directories would reject.
  if (dest.has_parent_path()) create_dirs(dest.parent_path());
  {
    // Held through the export and the version read, so both describe the same state of the store.
    const mivo_base::MutexLock guard(mutex_);
    if (encrypted_) {
      const std::string batch =
          "ATTACH DATABASE " + cipher::quote_path(dest) +
          " AS plaintext KEY '';"
          // A scratch copy, sealed and deleted right after: no journal, no syncs while it is written.
          "PRAGMA plaintext.journal_mode = OFF;PRAGMA plaintext.synchronous = OFF;"
          "SELECT sqlcipher_export('plaintext');DETACH DATABASE plaintext;";
      if (const auto failure = conn_->try_exec(batch))
        throw ServerStoreError::open("could not export the snapshot: " + failure->message);
      // As in the conversion, the export leaves user_version behind. It is read from the live
      // store and written to the finished file through a separate connection, after the detach.
      std::int64_t version = 0;
      {
        auto s = conn_->prepare("PRAGMA user_version");
        if (s.step()) version = s.as_integer(0);
      }
      const auto out = cipher::open_handle(dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      if (const auto failure = out.try_exec("PRAGMA user_version = " + std::to_string(version) + ";"))
        throw ServerStoreError::open(failure->message);
    } else {
      // A compact copy, not the file's pages: the live file's free pages still hold what was
      // deleted or rewritten, and a backup keeps its snapshots long after.
      const std::string vacuum = "VACUUM INTO " + cipher::quote_path(dest) + ";";
      if (const auto failure = conn_->try_exec(vacuum))
        throw ServerStoreError::open("could not export the snapshot: " + failure->message);
    }
  }
  const auto size = fs::file_size(dest, ec);
  if (ec) throw ServerStoreError::io(ec.message());
  return size;
}

}  // namespace mivo_server_store::store
