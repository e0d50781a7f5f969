// A fresh temporary directory for one test, removed with everything in it when the object ends.
// Belongs to the thread that made it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mivo_testing {

class TempDir {
 public:
  // A new directory "<prefix>-XXXXXX" under the system's temporary directory; throws
  // std::runtime_error when it cannot be made.
  explicit TempDir(std::string_view prefix = "mivo-test");
  // Gives the owner full access again first, so that a test that took access away cleans up too.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace mivo_testing
