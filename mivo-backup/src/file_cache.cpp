#include "mivo_backup/file_cache.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "mivo_backup/constants.hpp"

namespace fs = std::filesystem;

namespace mivo_backup::file_cache {
namespace {

constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kIdChars = 64;

fs::path cache_path(const BackupSet& set) { return set.root() / "cache" / "files"; }

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

nlohmann::json to_json(const std::string& path, const Entry& e) {
  return {{"path", path},        {"device", e.stat.device},          {"inode", e.stat.inode},
          {"size", e.stat.size}, {"modifiedNs", e.stat.modified_ns}, {"changedNs", e.stat.changed_ns},
          {"sha256", e.sha256},  {"chunkIds", e.chunk_ids}};
}

}  // namespace

std::optional<FileStat> stat_file(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStat{static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_size),
                  nanoseconds(st.st_mtim),
                  nanoseconds(st.st_ctim),
                  S_ISREG(st.st_mode)};
}

FileCache FileCache::load(const BackupSet& set, const BackupKey& key) {
  FileCache cache;
  // A cache that cannot be read or opened, or that is of another version, is an empty one: the
  // run reads every file, as without a cache.
  try {
    const crypto::Bytes bytes = set::read_file(cache_path(set));
    if (bytes.size() < kIdChars) return cache;
    const std::string id(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kIdChars));
    crypto::Bytes json;
    key.open_chunk_into(id, crypto::ByteView(bytes.data() + kIdChars, bytes.size() - kIdChars), json);
    const auto doc = nlohmann::json::parse(json.begin(), json.end());
    if (doc.value("version", 0U) != kVersion) return cache;
    cache.next_check_share_ = doc.value("nextCheckShare", 0U);
    if (const auto marks = doc.find("chunkMarks"); marks != doc.end()) {
      for (const auto& [chunk, m] : marks->items()) {
        cache.chunk_marks_[chunk] = {m.at(0).get<std::uint64_t>(), m.at(1).get<std::uint64_t>(),
                                     m.at(2).get<std::uint64_t>(), m.at(3).get<std::int64_t>(),
                                     m.at(4).get<std::int64_t>(),  true};
      }
    }
    for (const auto& f : doc.at("files")) {
      Entry e;
      e.stat = {f.at("device").get<std::uint64_t>(),   f.at("inode").get<std::uint64_t>(),
                f.at("size").get<std::uint64_t>(),     f.at("modifiedNs").get<std::int64_t>(),
                f.at("changedNs").get<std::int64_t>(), true};
      e.sha256 = f.at("sha256").get<std::string>();
      e.chunk_ids = f.at("chunkIds").get<std::vector<std::string>>();
      cache.known_[f.at("path").get<std::string>()] = std::move(e);
    }
  } catch (const std::exception&) {
    cache.known_.clear();
    cache.next_check_share_ = 0;
    cache.chunk_marks_.clear();
  }
  return cache;
}

std::optional<std::vector<std::string>> FileCache::unchanged(
    const fs::path& path, const FileStat& now, const std::string& sha256,
    const std::function<bool(const std::string&)>& intact) {
  const auto it = known_.find(path.string());
  if (it == known_.end()) return std::nullopt;
  const Entry& e = it->second;
  if (!now.regular || !(e.stat == now) || e.sha256 != sha256 || e.chunk_ids.empty()) return std::nullopt;
  for (const auto& id : e.chunk_ids)
    if (!intact(id)) return std::nullopt;
  seen_[it->first] = e;
  return e.chunk_ids;
}

void FileCache::stored(const fs::path& path, const FileStat& before, const std::string& sha256,
                       std::vector<std::string> chunk_ids) {
  if (before.regular) seen_[path.string()] = {before, sha256, std::move(chunk_ids)};
}

void FileCache::save(const BackupSet& set, const BackupKey& key) const {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& [path, entry] : seen_) files.push_back(to_json(path, entry));
  nlohmann::json marks = nlohmann::json::object();
  for (const auto& [id, m] : chunk_marks_)
    marks[id] = {m.device, m.inode, m.size, m.modified_ns, m.changed_ns};
  const std::string json = nlohmann::json{
      {"version", kVersion},
      {"nextCheckShare", next_check_share_},
      {"files", std::move(files)},
      {"chunkMarks",
       std::move(marks)}}.dump();
  const std::string id = crypto::sha256_hex(json);
  crypto::Bytes sealed;
  key.seal_chunk_into(id, crypto::as_bytes(json), sealed);
  crypto::Bytes bytes(id.begin(), id.end());
  bytes.insert(bytes.end(), sealed.begin(), sealed.end());
  std::error_code ec;
  fs::create_directories(cache_path(set).parent_path(), ec);
  if (ec) throw BackupError::io(ec, cache_path(set).parent_path());
  set.write_atomic(cache_path(set), bytes);
}

}  // namespace mivo_backup::file_cache
