#include "mivo_backup/retention.hpp"

#include <algorithm>
#include <tuple>

#include "mivo_backup/manifest.hpp"
#include "mivo_backup/restore.hpp"
#include "mivo_base/civil.hpp"

namespace mivo_backup::retention {

namespace {

using mivo_base::civil::floor_div;

}  // namespace

std::set<std::string> select(const std::vector<std::string>& names, std::uint64_t keep_daily,
                             std::uint64_t keep_weekly) {
  std::set<std::string> keep;
  // Newest first. Within one second the later run got the higher suffix, so it comes first.
  std::vector<std::tuple<std::int64_t, std::uint64_t, std::string>> candidates;
  for (const std::string& name : names) {
    if (const auto stamp = set::stamp_epoch(name)) {
      candidates.emplace_back(*stamp, set::same_second_sequence(name), name);
    } else {
      keep.insert(name);
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a > b; });
  const auto pass = [&](std::uint64_t limit, auto&& bucket) {
    std::vector<std::int64_t> kept;
    for (const auto& [stamp, sequence, name] : candidates) {
      const std::int64_t b = bucket(stamp);
      if (std::find(kept.begin(), kept.end(), b) != kept.end()) continue;
      if (kept.size() < limit) {
        kept.push_back(b);
        keep.insert(name);
      }
    }
  };
  pass(keep_daily, [](std::int64_t s) { return floor_div(s, 86400); });
  pass(keep_weekly, [](std::int64_t s) { return floor_div(floor_div(s, 86400), 7); });
  return keep;
}

SweepResult sweep(const BackupSet& set, const BackupKey& key, std::uint64_t keep_daily,
                  std::uint64_t keep_weekly, const std::set<std::string>& pinned) {
  const std::vector<std::string> names = set.manifest_names();
  std::set<std::string> keep = select(names, keep_daily, keep_weekly);
  for (const std::string& name : names)
    if (pinned.count(name) != 0) keep.insert(name);
  SweepResult result;
  for (const std::string& name : names) {
    if (keep.count(name) != 0) continue;
    std::error_code ec;
    std::filesystem::remove(set.manifest_path(name), ec);
    if (ec) throw BackupError::io(ec, set.manifest_path(name));
    ++result.deleted;
  }
  std::set<std::string> live;
  for (const std::string& name : keep) {
    const Manifest m = restore::load_manifest(set, key, name);
    live.insert(m.db_snapshot_chunk_ids.begin(), m.db_snapshot_chunk_ids.end());
    live.insert(m.media_chunk_ids.begin(), m.media_chunk_ids.end());
    for (const MediaObjectEntry& e : m.media_object_index)
      live.insert(e.chunk_ids.begin(), e.chunk_ids.end());
  }
  for (const std::string& id : set.chunk_ids()) {
    if (live.count(id) != 0) continue;
    std::error_code ec;
    std::filesystem::remove(set.chunk_path(id), ec);
    if (ec) throw BackupError::io(ec, set.chunk_path(id));
    ++result.collected;
  }
  result.kept = keep.size();
  return result;
}

}  // namespace mivo_backup::retention
