// Test helpers: a temporary directory, file access and queued-mutation values.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "mivo_sync/store.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_sync::testing {

using mivo_testing::TempDir;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A queued POST whose idempotency key is "key-" followed by its id.
inline store::QueuedMutation queued(std::string id, std::string owner, double created) {
  std::string key = "key-" + id;
  return {std::move(id),  std::move(owner), "POST", "/v2/notes", std::vector<std::uint8_t>{'{', '}'},
          std::move(key), created,          0,      std::nullopt};
}

}  // namespace mivo_sync::testing
