// Manifest: the plaintext record of one backup snapshot, and its compact JSON form.
//
// Plain values; safe to use from any thread that owns them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mivo_backup/constants.hpp"

namespace mivo_backup::manifest {

struct MediaObjectEntry {
  std::string media_id;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::vector<std::string> chunk_ids;
  bool operator==(const MediaObjectEntry&) const = default;
};

struct Manifest {
  std::uint32_t version = MANIFEST_VERSION;
  std::string created_at;
  std::vector<std::string> db_snapshot_chunk_ids;
  std::string db_snapshot_sha256;
  std::uint64_t db_snapshot_bytes = 0;
  std::vector<std::string> media_chunk_ids;
  std::vector<MediaObjectEntry> media_object_index;
  bool operator==(const Manifest&) const = default;

  // Compact UTF-8 JSON, keys in declaration order. Json on failure.
  std::string to_json() const;
  // Json for text that is not a manifest; UnsupportedManifestVersion for any version but 1.
  static Manifest from_json(std::span<const std::uint8_t> bytes);
};

}  // namespace mivo_backup::manifest

namespace mivo_backup {
using manifest::Manifest;
using manifest::MediaObjectEntry;
}  // namespace mivo_backup
