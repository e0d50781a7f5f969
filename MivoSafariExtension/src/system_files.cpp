// The store's file operations over POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "mivo_base/unique_fd.hpp"
#include "mivo_safari_extension/app_group_store.hpp"

namespace mivo_safari_extension {

namespace {

// Takes the cause from errno, so call it straight after the failing system call. Only the last
// part of the path goes into the message.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file) {
  throw StoreError(what + " " + file.filename().string() + ": " + std::system_category().message(errno));
}

class SystemFiles final : public AppGroupFiles {
 public:
  std::optional<std::string> read(const std::filesystem::path& file) override {
    // With O_NOFOLLOW a symbolic link as the last part of the path makes the open fail, and that
    // ends in a StoreError like other failures.
    mivo_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
      // A missing file gives nullopt, while an empty file gives an empty string.
      if (errno == ENOENT) return std::nullopt;
      fail("could not open", file);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail("could not read", file);
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  void replace(const std::filesystem::path& file, std::string_view bytes) override {
    // The temporary file sits beside its target because a rename is atomic only within one file
    // system. Readers then see the old content or the new, never a mixture.
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkostemp puts the real name into the string in place, and the rename and unlink below rely
    // on that.
    mivo_base::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("could not create a temporary file for", file);
    bool written = false;
    try {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
          if (errno == EINTR) continue;
          fail("could not write", file);
        }
        done += static_cast<std::size_t>(put);
      }
      // The data must reach the disk before the rename; otherwise a crash could leave the final
      // name on a file without its content.
      if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0) fail("could not sync", file);
      if (::rename(temporary.c_str(), file.c_str()) != 0) fail("could not replace", file);
      written = true;
    } catch (...) {
      if (!written) ::unlink(temporary.c_str());
      throw;
    }
    // The rename itself survives a crash once the folder is synced.
    mivo_base::UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure is ignored here, unlike in sync(), because the new content already stands under
    // the final name.
    if (folder.get() >= 0) ::fsync(folder.get());
  }

  // Does not sync, so the bytes are sure to survive a power cut only after sync(). Appends to one
  // file must not overlap: the size taken at the start is also the point to which a failed write
  // cuts the file back.
  void append(const std::filesystem::path& file, std::string_view bytes) override {
    mivo_base::UniqueFd fd(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) fail("could not open", file);
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) fail("could not inspect", file);
    std::string line;
    if (status.st_size > 0) {
      // A line cut short by a crash is ended, so it cannot swallow this one.
      char last = '\n';
      // The first descriptor is write-only, so reading the last byte needs a second one.
      mivo_base::UniqueFd reader(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (reader.get() < 0 || ::pread(reader.get(), &last, 1, status.st_size - 1) != 1)
        fail("could not read", file);
      // After a file ending in {"url":"x the fragment becomes a broken line of its own and the new
      // entry starts on a fresh one.
      if (last != '\n') line = "\n";
    }
    line += bytes;
    std::size_t done = 0;
    while (done < line.size()) {
      // A write may take only part: with 4 of 10 bytes done, the next round starts at offset 4.
      const ssize_t put = ::write(fd.get(), line.data() + done, line.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        // ftruncate can change errno, and fail() must report why the write failed.
        const int cause = errno;
        // Whatever part got written is cut off again, so the file keeps whole lines.
        (void)::ftruncate(fd.get(), status.st_size);
        errno = cause;
        fail("could not write", file);
      }
      done += static_cast<std::size_t>(put);
    }
  }

  void sync(const std::filesystem::path& file) override {
    {
      mivo_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (fd.get() < 0) {
        if (errno == ENOENT) return;
        fail("could not open", file);
      }
      if (::fsync(fd.get()) != 0) fail("could not sync", file);
    }
    // A file just made is found after a power cut once its folder is synced too.
    mivo_base::UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) fail("could not sync the folder of", file);
  }

  std::uint64_t size(const std::filesystem::path& file) override {
    struct stat status{};
    // lstat measures a link itself, not its target. A missing file counts as 0 bytes, the same as
    // an empty one.
    if (::lstat(file.c_str(), &status) != 0) {
      if (errno == ENOENT) return 0;
      fail("could not inspect", file);
    }
    return static_cast<std::uint64_t>(status.st_size);
  }

  void remove(const std::filesystem::path& file) override {
    // A file that is already gone counts as removed, so repeating the call does no harm.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) fail("could not remove", file);
  }
};

}  // namespace

AppGroupFiles& system_app_group_files() {
  // Built on first use, which the language makes thread-safe. The object has no fields, so threads
  // can share it.
  static SystemFiles files;
  return files;
}

}  // namespace mivo_safari_extension
