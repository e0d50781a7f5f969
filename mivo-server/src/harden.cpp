#include <dirent.h>
#include <sys/stat.h>

#include "mivo_server/startup.hpp"

namespace mivo_server::harden {
namespace {

void visit(const std::string& path, std::uint64_t& count) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  const bool dir = S_ISDIR(st.st_mode);
  const mode_t wanted = dir ? 0700 : 0600;
  if ((st.st_mode & 0777) != wanted && ::chmod(path.c_str(), wanted) == 0) ++count;
  if (!dir) return;
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> children;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") children.push_back(path + "/" + name);
  }
  ::closedir(d);
  for (const auto& child : children) visit(child, count);
}

}  // namespace

void set_owner_only_umask() { ::umask(077); }

std::uint64_t tighten_data_dir(const std::filesystem::path& dir) {
  std::uint64_t count = 0;
  visit(dir.string(), count);
  return count;
}

}  // namespace mivo_server::harden
