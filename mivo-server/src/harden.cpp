#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "mivo_base/unique_fd.hpp"
#include "mivo_server/startup.hpp"

namespace mivo_server::harden {
namespace {

// Sets the mode of the file `fd` is open on. A descriptor opened only to name its file (O_PATH)
// takes no fchmod; its link under /proc names that same file, not whatever the path names now.
bool set_mode(int fd, bool path_only, mode_t mode) {
  if (!path_only) return ::fchmod(fd, mode) == 0;
  return ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode) == 0;
}

// Tightens `name` under the directory `parent` and, when it is a directory, everything below it. Each
// entry is opened without following a link and changed and read through that descriptor, so an entry
// swapped for a link meanwhile is neither changed nor walked into.
void visit(int parent, const char* name, std::uint64_t& count) {
  constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC;
  // Read access where the owner has it (never blocking on a pipe or taking a terminal), else a
  // descriptor that only names the entry: a file the owner cannot read, a socket. A link fails both.
  bool path_only = false;
  int opened = ::openat(parent, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | kNoFollow);
  if (opened < 0 && errno != ELOOP) {
    path_only = true;
    opened = ::openat(parent, name, O_PATH | kNoFollow);
  }
  const mivo_base::UniqueFd fd(opened);
  struct stat st{};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  const bool dir = S_ISDIR(st.st_mode);
  const mode_t wanted = dir ? 0700 : 0600;
  if ((st.st_mode & 0777) != wanted && set_mode(fd.get(), path_only, wanted)) ++count;
  if (!dir) return;
  const int listed = ::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  const std::unique_ptr<DIR, decltype(&::closedir)> d(::fdopendir(listed), &::closedir);
  if (!d) {
    ::close(listed);
    return;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): a stream read by this call alone
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view child = e->d_name;
    if (child == "." || child == "..") continue;
    visit(::dirfd(d.get()), e->d_name, count);
  }
}

}  // namespace

void set_owner_only_umask() { ::umask(077); }

std::uint64_t tighten_data_dir(const std::filesystem::path& dir) {
  std::uint64_t count = 0;
  visit(AT_FDCWD, dir.c_str(), count);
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
