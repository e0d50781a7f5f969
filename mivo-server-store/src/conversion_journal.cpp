/*
 * Keeps one step name in a file beside the database, replacing it by writing a temporary file,
 * syncing it and renaming it over the old one. After a crash a reader therefore finds either the
 * earlier step or the new one whole.
 */
#include "conversion_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "mivo_base/unique_fd.hpp"
#include "mivo_server_store/records.hpp"

namespace fs = std::filesystem;

namespace mivo_server_store::cipher::journal {
namespace {

using store::ServerStoreError;

[[noreturn]] void fail(const fs::path& p, int error) {
  throw ServerStoreError::open("could not write the conversion journal " + p.string() + ": " +
                               std::error_code(error, std::generic_category()).message());
}

}  // namespace

fs::path path_for(const fs::path& db) { return fs::path(db.string() + ".conversion-journal"); }

void sync_directory_of(const fs::path& file) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const mivo_base::UniqueFd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // Syncing the file alone does not make its directory entry durable; a rename needs this too.
  if (d) ::fsync(d.get());
}

void write(const fs::path& db, std::string_view step) {
  const fs::path target = path_for(db);
  const fs::path temp = fs::path(target.string() + ".tmp");
  {
    const mivo_base::UniqueFd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (!f) fail(temp, errno);
    std::string_view rest = step;
    while (!rest.empty()) {
      const ssize_t n = ::write(f.get(), rest.data(), rest.size());
      // A signal before any byte was written is retried; a short write just continues with the
      // rest.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail(temp, errno);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Must come before the rename, or a crash could leave the journal's name on incomplete
    // contents.
    if (::fsync(f.get()) != 0) fail(temp, errno);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(target, errno);
  sync_directory_of(target);
}

std::optional<std::string> read(const fs::path& db) {
  std::ifstream in(path_for(db), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void remove(const fs::path& db) {
  std::error_code ec;
  fs::remove(path_for(db), ec);
  // A write that stopped before its rename can leave this file behind.
  fs::remove(fs::path(path_for(db).string() + ".tmp"), ec);
  sync_directory_of(db);
}

}  // namespace mivo_server_store::cipher::journal
