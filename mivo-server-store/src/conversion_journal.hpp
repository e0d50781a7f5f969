// The plaintext-to-encrypted conversion's journal: a small file beside the database naming the last
// step the conversion made durable, so the next start can finish or undo it. Start-up only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mivo_server_store::cipher::journal {

// The encrypted copy is complete and verified; the plain file may be set aside next.
inline constexpr std::string_view kCopyVerified = "copy-verified";
// The encrypted copy has replaced the database; only the plain backup is left to delete.
inline constexpr std::string_view kEncryptedInPlace = "encrypted-in-place";

std::filesystem::path path_for(const std::filesystem::path& db);
// Replaces the journal atomically and syncs it and its directory; Open error on failure.
void write(const std::filesystem::path& db, std::string_view step);
// The step recorded, or nothing when there is no journal.
std::optional<std::string> read(const std::filesystem::path& db);
// Removes the journal and syncs its directory; failures are ignored.
void remove(const std::filesystem::path& db);
// Syncs the directory holding `file`, making renames and deletions in it durable; failures are ignored.
void sync_directory_of(const std::filesystem::path& file);

}  // namespace mivo_server_store::cipher::journal
