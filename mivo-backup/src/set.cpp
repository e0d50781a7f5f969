/*
 * Puts the backup set on disk: paths, writes that are flushed before they are named, directory
 * listings, the key information file and the time stamps in manifest names. Writes go to a file
 * under the scratch directory, are flushed, and only then renamed to their target, with the
 * directory flushed at once or later by the caller. BackupSet holds no open state here beyond its
 * root path, so each query looks at the file system again. Manifest names carry their own time and
 * sequence, and the stamp functions at the end both build and order them.
 */
#include "mivo_backup/set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <tuple>
#include <utility>

#include "mivo_base/civil.hpp"

namespace fs = std::filesystem;

namespace mivo_backup::set {

namespace {

// Reads errno as it stands, so it has to be called before any other call, such as close, can
// overwrite it.
std::error_code last_error() { return {errno, std::system_category()}; }

// Follows links, and turns an error into false: a path that cannot be examined counts as absent.
bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool directory_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw BackupError::io(ec, dir);
}

// The scratch directory holds plaintext while a run is in progress: only the owner may enter it.
void ensure_scratch(const fs::path& dir) {
  create_dirs(dir);
  if (::chmod(dir.c_str(), 0700) != 0) throw BackupError::io(last_error(), dir);
}

// A rename survives a crash only once the directory holding the name is flushed too. An empty
// path, which parent_path gives for a bare file name, stands for the current directory.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw BackupError::io(last_error(), dir);
  const int rc = ::fsync(fd);
  // Taken before close, which may change errno; it is used only when fsync failed.
  const std::error_code ec = last_error();
  ::close(fd);
  if (rc != 0) throw BackupError::io(ec, dir);
}

// Writes all of `bytes` to `fd`; Io naming `path` on failure (the descriptor stays open).
void write_all(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked: with 10 bytes to go and 4 accepted, the next pass
    // starts at offset 4. A signal that interrupts the call before it wrote anything only causes
    // another try.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw BackupError::io(last_error(), path);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Creates or truncates `path` and returns only after its bytes are flushed. On failure the
// descriptor is closed but the partial file stays, so removing it is up to the caller.
void write_and_sync(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw BackupError::io(last_error(), path);
  try {
    write_all(fd, bytes, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::fsync(fd) != 0) {
    const std::error_code ec = last_error();
    ::close(fd);
    throw BackupError::io(ec, path);
  }
  // A close error is reported as well, since some file systems deliver a late write error there.
  if (::close(fd) != 0) throw BackupError::io(last_error(), path);
}

// Lists a directory; entries whose names are not UTF-8 or that cannot be read are skipped.
template <typename Visit>
void list_dir(const fs::path& dir, Visit&& visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw BackupError::io(ec, dir);
  // A failed increment makes the iterator equal to the end iterator, so the loop can stop before
  // its inner check runs; the check after the loop is what reports that error.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    visit(*it, name);
  }
  if (ec) throw BackupError::io(ec, dir);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Names of the regular files (links followed) in `dir` that are UTF-8 and end in `suffix`, in
// listing order; none when `dir` is not a directory.
std::vector<std::string> files_ending(const fs::path& dir, std::string_view suffix) {
  std::vector<std::string> names;
  if (!directory_at(dir)) return names;
  list_dir(dir, [&](const fs::directory_entry& e, const std::string& name) {
    std::error_code ec;
    if (error::is_utf8(name) && ends_with(name, suffix) && e.is_regular_file(ec)) names.push_back(name);
  });
  return names;
}

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Splits epoch seconds into UTC fields. Division truncates toward zero, so times before 1970 are
// moved to the day below: -1 gives day 0 and remainder -1, which become day -1 and 86399, that is
// 1969-12-31 23:59:59.
Civil civil(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  Civil c{};
  const auto date = mivo_base::civil::civil_from_days(days);
  c.year = date.year;
  c.month = date.month;
  c.day = date.day;
  c.hour = static_cast<unsigned>(rem / 3600);
  c.minute = static_cast<unsigned>(rem % 3600 / 60);
  c.second = static_cast<unsigned>(rem % 60);
  return c;
}

// Pads to at least four digits, so 987 becomes "0987"; stamp_epoch relies on this width when it
// cuts a name into fields.
std::string year_text(std::int64_t year) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
  return buf;
}

// A fixed-width decimal field with an optional leading "+".
std::optional<unsigned> parse_field(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

// ---- paths ----

fs::path BackupSet::chunk_path(std::string_view id) const {
  return root_ / CHUNKS_DIR / (std::string(id) + std::string(CHUNK_SUFFIX));
}

fs::path BackupSet::manifest_path(std::string_view name) const {
  return root_ / MANIFESTS_DIR / std::string(name);
}
fs::path BackupSet::scratch_dir() const { return root_ / SCRATCH_DIR; }
fs::path BackupSet::keyinfo_path() const { return root_ / KEYINFO_FILE; }
// Tests only that a file is there, not that its contents are whole.
bool BackupSet::has_chunk(std::string_view id) const { return regular_file_at(chunk_path(id)); }

void BackupSet::set_aside_chunk(std::string_view id) const noexcept {
  crypto::Digest ignored{};
  if (!crypto::decode_chunk_id(id, ignored)) return;  // only ever a chunk file under "chunks"
  std::error_code ec;
  const fs::path dir = root_ / DAMAGED_DIR;
  fs::create_directories(dir, ec);
  const fs::path from = chunk_path(id);
  // Renaming replaces a copy of the same chunk set aside earlier. If the move fails the chunk is
  // deleted instead, so that its path is freed for a new write; errors are dropped because the
  // function is noexcept.
  fs::rename(from, dir / from.filename(), ec);
  if (ec) fs::remove(from, ec);
}
// The key information file is what marks a directory as a backup set; the chunk and manifest
// directories alone do not.
bool BackupSet::exists() const { return regular_file_at(keyinfo_path()); }

// ---- file operations ----

void BackupSet::ensure_layout() const {
  create_dirs(root_ / CHUNKS_DIR);
  create_dirs(root_ / MANIFESTS_DIR);
  ensure_scratch(scratch_dir());
}

void sync_dir(const fs::path& dir) { sync_directory(dir); }

UnnamedFile::UnnamedFile(int fd, fs::path temp, fs::path target)
    : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}

// The descriptor doubles as the mark of ownership: while it is held, the temporary file has not
// been named and is removed here. name_all releases it first, after which this does nothing.
UnnamedFile::~UnnamedFile() {
  if (!fd_) return;
  fd_.reset();
  std::error_code ignored;
  fs::remove(temp_, ignored);
}

UnnamedFile write_unnamed(const fs::path& temp, const fs::path& target, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw BackupError::io(last_error(), temp);
  // Takes ownership before the first write, so that a throw from write_all closes the descriptor
  // and removes the temporary file.
  UnnamedFile file(fd, temp, target);
  write_all(fd, bytes, temp);
  // Write-back starts now, beside the writes that follow; name_all waits for it.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return file;
}

// Flushes and names a batch with a single directory flush at the end. If a step throws, files
// already renamed keep their names, and the destructors remove the temporary files not yet
// reached.
void name_all(std::vector<UnnamedFile>& files, const fs::path& dir) {
  // Taking the files over leaves the caller's list empty even when this throws; the clear is
  // needed because a moved-from vector has no guaranteed contents.
  std::vector<UnnamedFile> batch = std::move(files);
  files.clear();
  // All files are flushed before the first is renamed, so a failed flush means that none of the
  // batch gets its name.
  for (UnnamedFile& f : batch) {
    if (::fsync(f.fd_.get()) != 0) throw BackupError::io(last_error(), f.temp_);
  }
  for (UnnamedFile& f : batch) {
    if (::close(f.fd_.release()) != 0) {
      // The descriptor is already released, so the destructor will no longer remove the temporary
      // file and it has to be done here.
      const std::error_code ec = last_error();
      std::error_code ignored;
      fs::remove(f.temp_, ignored);
      throw BackupError::io(ec, f.temp_);
    }
    std::error_code ec;
    fs::rename(f.temp_, f.target_, ec);
    if (!ec) continue;
    // Another file system or a refused rename: a flushed copy, then the temporary file goes.
    try {
      write_and_sync(f.target_, read_file(f.temp_));
    } catch (...) {
      fs::remove(f.temp_, ec);
      throw;
    }
    fs::remove(f.temp_, ec);
  }
  if (!batch.empty()) sync_directory(dir);
}

// Flushing comes before the rename, so the target name never points at bytes still waiting to be
// written. With a deferred directory flush the contents are durable but the new name may not be
// until the caller runs sync_dir.
void write_file_durably(const fs::path& temp, const fs::path& target, std::span<const std::uint8_t> bytes,
                        DirSync dir_sync) {
  try {
    write_and_sync(temp, bytes);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    // Another file system or a refused rename: copy, flush, then drop the temporary file.
    try {
      write_and_sync(target, bytes);
    } catch (...) {
      fs::remove(temp, ec);
      throw;
    }
    fs::remove(temp, ec);
  }
  if (dir_sync == DirSync::Now) sync_directory(target.parent_path());
}

// The temporary name is built from the target's file name alone, so writes to equal file names
// must not run at the same time, even for targets in different directories.
void BackupSet::write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                             DirSync dir_sync) const {
  if (target.has_parent_path()) create_dirs(target.parent_path());
  ensure_scratch(scratch_dir());
  std::string name = target.filename().native();
  if (name.empty() || !error::is_utf8(name)) name = "write";
  write_file_durably(scratch_dir() / (name + std::string(PARTIAL_SUFFIX)), target, bytes, dir_sync);
}

void BackupSet::clear_scratch() const {
  const fs::path dir = scratch_dir();
  if (!directory_at(dir)) return;
  // Paths are collected first because it is unspecified whether a directory iterator notices
  // entries removed while it runs. An entry that cannot be removed is left without an error.
  std::vector<fs::path> entries;
  list_dir(dir, [&](const fs::directory_entry& e, const std::string&) { entries.push_back(e.path()); });
  for (const fs::path& p : entries) {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
}

std::vector<std::string> BackupSet::chunk_ids() const {
  std::vector<std::string> ids = files_ending(root_ / CHUNKS_DIR, CHUNK_SUFFIX);
  // Cannot underflow: files_ending returned only names that end in this suffix. The ids are
  // otherwise unchecked and come in listing order.
  for (std::string& id : ids) id.resize(id.size() - CHUNK_SUFFIX.size());
  return ids;
}

// Sorted oldest first, so the last element is the newest; names without a valid stamp come before
// all others.
std::vector<std::string> BackupSet::manifest_names() const {
  std::vector<std::string> names = files_ending(root_ / MANIFESTS_DIR, MANIFEST_SUFFIX);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return manifest_before(a, b); });
  return names;
}

// Picks a name that sorts after the manifests of the same second. If only sequence 3 is left for a
// stem, the result is the stem with "-4", although the plain name is free. The name is not
// reserved, so the caller has to write it before asking again.
std::string BackupSet::free_manifest_name(std::string_view stem) const {
  const auto taken = [&](const std::string& name) {
    // stat also sees directories and other entries that the listing below leaves out, so the
    // chosen name is probed even when the highest sequence is known.
    struct stat st{};
    return ::stat(manifest_path(name).c_str(), &st) == 0;
  };
  std::string plain = std::string(stem) + std::string(MANIFEST_SUFFIX);
  // The highest sequence of this second among the names present. A freed lower name is never
  // reused: it would order before the manifests that are still there.
  std::optional<std::uint64_t> highest;
  try {
    for (const std::string& name : files_ending(root_ / MANIFESTS_DIR, MANIFEST_SUFFIX)) {
      if (name.substr(0, name.find_first_of("-.")) != stem) continue;
      const std::uint64_t n = same_second_sequence(name);
      if (!highest || n > *highest) highest = n;
    }
  } catch (const BackupError&) {
    highest.reset();  // unlistable: fall back to probing below
  }
  if (!highest && !taken(plain)) return plain;
  for (std::uint64_t n = highest ? *highest + 1 : 1;; ++n) {
    std::string name = std::string(stem) + "-" + std::to_string(n) + std::string(MANIFEST_SUFFIX);
    if (!taken(name)) return name;
  }
}

// Counts regular files in the chunk and manifest directories plus the key information file. Links
// in those directories are not counted, nor is anything in the scratch or damaged directories.
// Each regular file among the chunks counts as a chunk, whatever its suffix.
Usage BackupSet::usage() const {
  Usage u;
  for (const std::string_view sub : {CHUNKS_DIR, MANIFESTS_DIR}) {
    const fs::path dir = root_ / sub;
    if (!directory_at(dir)) continue;
    list_dir(dir, [&](const fs::directory_entry& e, const std::string&) {
      struct stat st{};
      if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
      u.bytes += static_cast<std::uint64_t>(st.st_size);
      if (sub == CHUNKS_DIR) ++u.chunk_count;
    });
  }
  struct stat st{};
  if (::stat(keyinfo_path().c_str(), &st) == 0) u.bytes += static_cast<std::uint64_t>(st.st_size);
  return u;
}

crypto::Bytes read_file(const fs::path& path) {
  crypto::Bytes out;
  read_file_into(path, out);
  return out;
}

// Replaces the contents of `out`, so a caller reading many files can pass the same buffer and
// reuse its memory. After a failed read its contents mean nothing.
void read_file_into(const fs::path& path, crypto::Bytes& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw BackupError::io(last_error(), path);
  struct stat st{};
  std::size_t expected = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
  // Read straight into the buffer; it grows only when the file grew since fstat.
  out.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = last_error();
      ::close(fd);
      throw BackupError::io(ec, path);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(filled);
}

// ---- key information ----

KeyInfo BackupSet::read_keyinfo() const {
  if (!exists()) throw BackupError::no_backup_set(root_);
  const crypto::Bytes bytes = read_file(keyinfo_path());
  return KeyInfo::from_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void BackupSet::write_keyinfo(const KeyInfo& info) const {
  // The directories come first, because once the key information file exists the set counts as
  // present.
  ensure_layout();
  const std::string text = info.to_json();
  write_atomic(keyinfo_path(), crypto::as_bytes(text));
}

BackupKey BackupSet::open_or_create(std::string_view passphrase) const {
  // An existing set is only unlocked, never given a new key, since its chunks are sealed under the
  // old one.
  if (exists()) return read_keyinfo().unlock(passphrase);
  auto [info, key] = KeyInfo::create(passphrase);
  // Written before the key is returned, so nothing can be sealed under a key that was not stored.
  write_keyinfo(info);  // on failure `key` is wiped as it goes out of scope
  // The explicit move is needed: a structured binding is not moved implicitly on return.
  return std::move(key);
}

BackupKey BackupSet::unlock(std::string_view passphrase) const { return read_keyinfo().unlock(passphrase); }

// ---- time ----

std::int64_t now_epoch_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 yields 0 rather than a negative time.
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

// Gives the 16-character stem of a manifest name: 1704164645 becomes "20240102T030405Z". For
// four-digit years stamp_epoch turns it back into the same number.
std::string manifest_stamp(std::int64_t seconds) {
  const Civil c = civil(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u%02uT%02u%02u%02uZ", c.month, c.day, c.hour, c.minute, c.second);
  return year_text(c.year) + buf;
}

std::string iso8601(std::int64_t seconds) {
  const Civil c = civil(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "-%02u-%02uT%02u:%02u:%02uZ", c.month, c.day, c.hour, c.minute, c.second);
  return year_text(c.year) + buf;
}

// Reads the number between the first "-" and the next dot: a stem followed by "-12" gives 12, and
// a plain name gives 0. Malformed text also gives 0.
std::uint64_t same_second_sequence(std::string_view name) {
  const std::size_t cut = name.find_first_of("-.");
  if (cut == std::string_view::npos || name[cut] != '-') return 0;
  std::string_view rest = name.substr(cut + 1);
  rest = rest.substr(0, rest.find('.'));
  if (rest == "x") return 1000;
  // Eighteen digits stay below 10^18 and fit in 64 bits, so the loop cannot overflow.
  if (rest.empty() || rest.size() > 18) return 0;
  std::uint64_t n = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Compares by stamp, then by sequence as a number, so "-10" follows "-9" where plain text order
// would reverse them. The full name breaks ties, which makes different names never compare equal.
bool manifest_before(std::string_view a, std::string_view b) {
  const auto order = [](std::string_view name) {
    const std::optional<std::int64_t> stamp = stamp_epoch(name);
    return std::make_tuple(stamp.has_value(), stamp.value_or(0), stamp ? same_second_sequence(name) : 0,
                           name);
  };
  return order(a) < order(b);
}

std::optional<std::int64_t> stamp_epoch(std::string_view name) {
  const std::size_t cut = name.find_first_of("-.");
  // Without a separator `cut` is npos and the whole name is taken as the stamp.
  const std::string_view stamp = name.substr(0, cut);
  if (stamp.size() != 16 || stamp[8] != 'T' || stamp[15] != 'Z') return std::nullopt;
  const auto year = parse_field(stamp.substr(0, 4));
  const auto month = parse_field(stamp.substr(4, 2));
  const auto day = parse_field(stamp.substr(6, 2));
  const auto hour = parse_field(stamp.substr(9, 2));
  const auto minute = parse_field(stamp.substr(11, 2));
  const auto second = parse_field(stamp.substr(13, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // The day is added to the first of the month, so the length of the month is not checked:
  // February 31, 2024 counts as March 2.
  const std::int64_t days = mivo_base::civil::days_from_civil(*year, *month, 1) + (*day - 1);
  return days * 86400 + std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
}

}  // namespace mivo_backup::set
