// Repair: writes again, from the live library, chunks that a verify or a restore found damaged
// and set aside in "damaged", so every manifest that names them restores whole at once instead
// of after the next run. Chunks are named by the SHA-256 of their plaintext, so a chunk the live
// library still holds (a media blob unchanged since, a stretch of the database that did not
// change) is reproduced exactly.
//
// Synchronous, on the caller's thread; the caller allows one backup operation per set at a time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_backup/library.hpp"
#include "mivo_backup/set.hpp"

namespace mivo_backup::repair {

// The ids of chunks set aside in "damaged" that "chunks" does not hold again, sorted.
std::vector<std::string> set_aside_chunks(const BackupSet& set);

struct RepairReport {
  std::vector<std::string> rewritten;  // written back, read again and authenticated
  std::vector<std::string> unmatched;  // not in the live library; the next run decides
};

// Rewrites each set-aside chunk that the live library reproduces: a media chunk from the live
// blob that the set's manifests list it under, a database chunk from a fresh snapshot (taken only
// when a manifest's database needs one of them). Ids in both lists are sorted.
RepairReport rewrite_set_aside(const std::filesystem::path& root, library::LibrarySource& source,
                               std::string_view passphrase);

}  // namespace mivo_backup::repair
