// Keying of the store database: raw-key SQLCipher open, detection of a plain SQLite file, and the
// in-place conversion of a plain file into an encrypted one. Run at start-up before the store is shared.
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

struct Opened {
  sqlite3* db = nullptr;   // owned by the caller
  bool converted = false;  // a plain file was encrypted in place by this open
};
// Opens (creating) the database; with a key it is keyed, converting a plain file first.
Opened open(const std::filesystem::path& path, const std::optional<std::string>& key);

}  // namespace mivo_server_store::cipher
