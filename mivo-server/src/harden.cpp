#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_server/startup.hpp"

namespace mivo_server::harden {
namespace {

void visit(const std::string& path, std::uint64_t& count) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  const bool dir = S_ISDIR(st.st_mode);
  const mode_t wanted = dir ? 0700 : 0600;
  if ((st.st_mode & 0777) != wanted && ::chmod(path.c_str(), wanted) == 0) ++count;
  if (!dir) return;
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> children;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): a stream read by this call alone
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = path;
    child.append("/").append(name);
    children.push_back(std::move(child));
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

bool write_owner_only(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace mivo_server::harden
