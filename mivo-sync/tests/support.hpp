// Test helpers: a temporary directory, file access and queued-mutation values.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "mivo_sync/store.hpp"

namespace mivo_sync::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mivo-sync-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline store::QueuedMutation queued(std::string id, std::string owner, double created) {
  return {std::move(id), std::move(owner), "POST", "/v2/notes", std::vector<std::uint8_t>{'{', '}'},
          "key-" + id,   created,          0,      std::nullopt};
}

}  // namespace mivo_sync::testing
