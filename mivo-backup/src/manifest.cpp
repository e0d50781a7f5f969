#include "mivo_backup/manifest.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "json_record.hpp"
#include "mivo_backup/error.hpp"

namespace mivo_backup::manifest {

std::string Manifest::to_json() const {
  nlohmann::ordered_json index = nlohmann::ordered_json::array();
  for (const MediaObjectEntry& e : media_object_index) {
    nlohmann::ordered_json entry;
    entry["mediaId"] = e.media_id;
    entry["sha256"] = e.sha256;
    entry["sizeBytes"] = e.size_bytes;
    entry["chunkIds"] = e.chunk_ids;
    index.push_back(std::move(entry));
  }
  nlohmann::ordered_json j;
  j["version"] = version;
  j["createdAt"] = created_at;
  j["dbSnapshotChunkIds"] = db_snapshot_chunk_ids;
  j["dbSnapshotSha256"] = db_snapshot_sha256;
  j["dbSnapshotBytes"] = db_snapshot_bytes;
  j["mediaChunkIds"] = media_chunk_ids;
  j["mediaObjectIndex"] = std::move(index);
  try {
    return j.dump();
  } catch (const nlohmann::json::exception& e) {
    throw BackupError::json(e.what());
  }
}

Manifest Manifest::from_json(std::span<const std::uint8_t> bytes) {
  using namespace detail;
  const nlohmann::json value =
      parse_strict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const Record rec(value,
                   {"version", "createdAt", "dbSnapshotChunkIds", "dbSnapshotSha256", "dbSnapshotBytes",
                    "mediaChunkIds", "mediaObjectIndex"},
                   "struct Manifest");
  Manifest m;
  m.version = read_u32(rec.required("version"), "version");
  m.created_at = read_string(rec.required("createdAt"), "createdAt");
  m.db_snapshot_chunk_ids = read_strings(rec.required("dbSnapshotChunkIds"), "dbSnapshotChunkIds");
  m.db_snapshot_sha256 = read_string(rec.required("dbSnapshotSha256"), "dbSnapshotSha256");
  m.db_snapshot_bytes = read_u64(rec.required("dbSnapshotBytes"), "dbSnapshotBytes");
  m.media_chunk_ids = read_strings(rec.required("mediaChunkIds"), "mediaChunkIds");
  const nlohmann::json& index = rec.required("mediaObjectIndex");
  if (!index.is_array()) {
    throw BackupError::json("invalid type: " + std::string(index.type_name()) +
                            ", expected a sequence for field `mediaObjectIndex`");
  }
  for (const nlohmann::json& item : index) {
    const Record e(item, {"mediaId", "sha256", "sizeBytes", "chunkIds"}, "struct MediaObjectEntry");
    m.media_object_index.push_back(
        {read_string(e.required("mediaId"), "mediaId"), read_string(e.required("sha256"), "sha256"),
         read_u64(e.required("sizeBytes"), "sizeBytes"), read_strings(e.required("chunkIds"), "chunkIds")});
  }
  if (m.version != MANIFEST_VERSION) throw BackupError::unsupported_manifest_version(m.version);
  return m;
}

}  // namespace mivo_backup::manifest
