// Keying of the store database: raw-key SQLCipher open, detection of a plain SQLite file, and the
// in-place conversion of a plain file into an encrypted one. The conversion keeps a journal of the step
// it reached, so a conversion stopped at any point is finished or undone by the next open and never
// loses the library. Run at start-up before the store is shared, from one thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace mivo_server_store::cipher {

// True for exactly 64 hexadecimal digits (either case).
bool valid_key(const std::string& key) noexcept;
// True when the file starts with the 16-byte plain SQLite header.
bool is_plaintext(const std::filesystem::path& path);
// The path as an SQL string literal (single quotes doubled); Open error when it is not UTF-8.
std::string quote_path(const std::filesystem::path& path);

// Points at which a conversion can be stopped (by a crash); each is on disk when it is reported.
enum class ConversionStep {
  Exported,       // the encrypted copy is written, not yet checked
  Journaled,      // the copy is checked and the journal says so; the plain file is still in place
  SetAside,       // the plain file is at the backup path; no database at the path
  Swapped,        // the encrypted copy is at the path; the journal still says "copy checked"
  SwapJournaled,  // the journal says the encrypted file is in place; the plain backup remains
  BackupRemoved,  // the plain backup is deleted; the journal remains
};

// Told of each step a conversion reaches. Tests throw from it to stop a conversion there.
class ConversionHook {
 public:
  virtual ~ConversionHook() = default;
  virtual void reached(ConversionStep step) = 0;
};

// Finishes or undoes a conversion that an earlier process left unfinished, as its journal says:
// before the swap the plain file is put back (and a keyed open converts it again), after the swap the
// plain backup is deleted. Without a journal nothing is touched.
void recover_conversion(const std::filesystem::path& path);

struct Opened {
  sqlite3* db = nullptr;   // owned by the caller
  bool converted = false;  // a plain file was encrypted in place by this open
};
// Opens (creating) the database; with a key it is keyed, converting a plain file first.
// A rejected key leaves the file as it was. Recovers an unfinished conversion first.
Opened open(const std::filesystem::path& path, const std::optional<std::string>& key,
            ConversionHook* hook = nullptr);

// Opens an existing database read-only, keyed like open() keys it (no conversion, no creation).
// Failures are ServerStoreError (Open).
sqlite3* open_reader(const std::filesystem::path& path, const std::optional<std::string>& key);

}  // namespace mivo_server_store::cipher
