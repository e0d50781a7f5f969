// Retention: which manifests to keep (the newest of each recent day and week, and every
// unstamped one), and the sweep that deletes the rest and the chunks no kept manifest names.
// Synchronous, on the caller's thread, inside a run's exclusivity.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/set.hpp"

namespace mivo_backup::retention {

std::set<std::string> select(const std::vector<std::string>& names, std::uint64_t keep_daily,
                             std::uint64_t keep_weekly);

struct SweepResult {
  std::uint64_t kept = 0;
  std::uint64_t deleted = 0;
  std::uint64_t collected = 0;
};

// Deletes the manifests `select` does not keep, except those named in `pinned` (the manifest the
// run just wrote, the newest that last verified clean), then the chunks no kept manifest names.
SweepResult sweep(const BackupSet& set, const BackupKey& key, std::uint64_t keep_daily,
                  std::uint64_t keep_weekly, const std::set<std::string>& pinned = {});

}  // namespace mivo_backup::retention
