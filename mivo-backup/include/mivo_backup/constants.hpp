// Fixed values of the backup-set format and the limits the engine enforces.
//
// Every set this system writes depends on these values: changing a label or the magic makes
// existing sets unreadable. Safe to include from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mivo_backup {

// Labels mixed into the key id, the key check and every sealed manifest.
inline constexpr std::string_view KEY_ID_LABEL = "mivo-backup key id v1";
inline constexpr std::string_view KEY_CHECK_LABEL = "mivo-backup key check v1";
inline constexpr std::string_view MANIFEST_LABEL = "mivo-backup manifest v1";
static_assert(KEY_ID_LABEL.size() == 21);
static_assert(KEY_CHECK_LABEL.size() == 24);
static_assert(MANIFEST_LABEL.size() == 23);

// First bytes of every sealed manifest file.
inline constexpr std::string_view MANIFEST_MAGIC = "ZADIZOV1";
inline constexpr std::size_t NONCE_BYTES = 12;
inline constexpr std::size_t TAG_BYTES = 16;
inline constexpr std::size_t KEY_BYTES = 32;
inline constexpr std::size_t KEY_ID_BYTES = 16;
inline constexpr std::size_t SALT_BYTES = 16;

// Argon2id cost written into new sets.
inline constexpr std::uint32_t KDF_MEMORY_KIB = 65536;
inline constexpr std::uint32_t KDF_ITERATIONS = 3;
inline constexpr std::uint32_t KDF_PARALLELISM = 1;

// Upper bounds accepted from a key-information file, so a crafted file cannot make one
// derivation take unbounded memory or time.
inline constexpr std::uint32_t KDF_MAX_MEMORY_KIB = 1024 * 1024;  // 1 GiB
inline constexpr std::uint32_t KDF_MAX_ITERATIONS = 64;
inline constexpr std::uint32_t KDF_MAX_PARALLELISM = 64;

inline constexpr std::uint32_t KEYINFO_VERSION = 1;
inline constexpr std::uint32_t MANIFEST_VERSION = 1;

// Files are cut into pieces of this many bytes; a media blob up to this size is one chunk.
inline constexpr std::size_t CHUNK_SIZE = std::size_t{4} * 1024 * 1024;
// Write buffer used while a file is rebuilt from its chunks.
inline constexpr std::size_t REASSEMBLE_BUFFER_BYTES = 8192;

// A run reads and authenticates one share in this many of the stored chunks (by their ids), the
// next share each run, so that every chunk is checked once in this many runs.
inline constexpr unsigned CHECK_SHARES = 8;

// Retention used by the server's runs.
inline constexpr std::uint64_t KEEP_DAILY = 7;
inline constexpr std::uint64_t KEEP_WEEKLY = 4;

// Names inside a set directory.
inline constexpr std::string_view KEYINFO_FILE = "keyinfo.json";
inline constexpr std::string_view CHUNKS_DIR = "chunks";
inline constexpr std::string_view MANIFESTS_DIR = "manifests";
inline constexpr std::string_view SCRATCH_DIR = ".tmp";
// Chunk files that failed authentication, kept out of "chunks" so that they are written again.
inline constexpr std::string_view DAMAGED_DIR = "damaged";
inline constexpr std::string_view SNAPSHOT_FILE = "snapshot.sqlite";
inline constexpr std::string_view CHUNK_SUFFIX = ".enc";
inline constexpr std::string_view MANIFEST_SUFFIX = ".json.enc";
inline constexpr std::string_view PARTIAL_SUFFIX = ".partial";
inline constexpr std::string_view VERIFY_DIR_PREFIX = "backup-verify-";

// Names inside a restored library directory.
inline constexpr std::string_view RESTORED_DATABASE_FILE = "store.sqlite";
inline constexpr std::string_view RESTORED_MEDIA_DIR = "media";
// What a restore could not bring back, one loss per line (UTF-8); only when something was lost.
inline constexpr std::string_view RESTORE_LOSSES_FILE = "restore-losses.txt";

}  // namespace mivo_backup
