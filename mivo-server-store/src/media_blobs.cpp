/*
 * Keeps media files on disk under names taken from their SHA-256, in a tree with a staging
 * directory for incoming files and a blobs directory for finished ones. A file is written at its
 * staging path, hashed, then adopted: it is flushed, renamed to the place its hash dictates, and
 * the directories are flushed after it. The hashing helpers and the file identity check stand
 * apart from the tree and hold no shared state.
 */
#include "mivo_server_store/media_blobs.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "mivo_base/hex.hpp"
#include "mivo_base/unique_fd.hpp"
#include "mivo_server_store/records.hpp"

namespace fs = std::filesystem;

namespace mivo_server_store::store {

namespace {

// Waits until the file's (or the directory's) contents are on the disk.
void sync_path(const fs::path& path, int flags) {
  const mivo_base::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0)
    throw ServerStoreError::io(path.string() + ": " + std::generic_category().message(errno));
}

}  // namespace

// Accepts lowercase hex only, so one digest has one spelling and therefore one path.
bool is_content_key(std::string_view key) noexcept {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

MediaBlobs MediaBlobs::open(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "blobs", ec);
  if (!ec) fs::create_directories(dir / "staging", ec);
  if (ec) throw ServerStoreError::io(ec.message());
  return MediaBlobs(dir);
}

// Maps an id to a single path component, so separators and dots cannot lead out of the staging
// directory. For example "a/b.é" becomes "a_b__": the two bytes of é give one underscore.
fs::path MediaBlobs::staging_path(std::string_view media_id) const {
  std::string name;
  name.reserve(media_id.size());
  for (std::size_t i = 0; i < media_id.size();) {
    const auto b = static_cast<unsigned char>(media_id[i]);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-') {
      name += static_cast<char>(b);
      ++i;
      continue;
    }
    name += '_';
    // One underscore per character: skip the continuation bytes of a multi-byte sequence.
    ++i;
    while (i < media_id.size() && (static_cast<unsigned char>(media_id[i]) & 0xC0) == 0x80) ++i;
  }
  return root_ / "staging" / name;
}

// The first two hex digits name a subdirectory and the other 62 the file, so a key starting "ab12"
// lands in blobs/ab under a name starting "12". The key check also keeps the path inside the tree.
fs::path MediaBlobs::blob_path(std::string_view content_key) const {
  if (!is_content_key(content_key)) {
    throw ServerStoreError::io("invalid content key `" + std::string(content_key.substr(0, 80)) + "`");
  }
  return root_ / "blobs" / std::string(content_key.substr(0, 2)) / std::string(content_key.substr(2));
}

fs::path MediaBlobs::adopt_file(const fs::path& staged, std::string_view sha256) const {
  const fs::path target = blob_path(sha256);
  std::error_code ec;
  // The name is the content's hash, so a file already there stands for the same content and the
  // staged one is dropped.
  if (fs::is_regular_file(target, ec)) {
    fs::remove(staged, ec);
    return target;
  }
  const fs::path prefix = target.parent_path();
  const bool new_prefix = fs::create_directories(prefix, ec);
  if (ec) throw ServerStoreError::io(ec.message());
  // Flushed before the rename, so the final name does not reach the disk ahead of the data.
  sync_path(staged, O_RDONLY);
  fs::rename(staged, target, ec);
  if (ec) {
    // A rename cannot cross filesystems; the copy is a new file and needs its own flush.
    fs::copy_file(staged, target, fs::copy_options::overwrite_existing, ec);
    if (ec) throw ServerStoreError::io(ec.message());
    sync_path(target, O_RDONLY);
    std::error_code ignored;
    fs::remove(staged, ignored);
  }
  sync_path(prefix, O_RDONLY | O_DIRECTORY);
  // A newly made prefix directory is itself an entry in blobs, which must reach the disk too.
  if (new_prefix) sync_path(prefix.parent_path(), O_RDONLY | O_DIRECTORY);
  return target;
}

void MediaBlobs::remove_blob(std::string_view sha256) const {
  if (!is_content_key(sha256)) return;  // no blob file can carry such a name
  const fs::path path = blob_path(sha256);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  fs::remove(path, ec);
  if (ec) throw ServerStoreError::io(ec.message());
  std::error_code ignored;
  fs::remove(path.parent_path(), ignored);  // fails while other blobs share the prefix
}

void MediaBlobs::discard_staging(std::string_view media_id) const noexcept {
  std::error_code ignored;
  fs::remove(staging_path(media_id), ignored);
}

struct Sha256Stream::Context {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1)
    throw ServerStoreError::io("sha256 unavailable");
}
// Defaulted here, where Context is a complete type that unique_ptr can delete.
Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(context_->md.get(), data, size);
  size_ += size;
}

// Call once, after the last update: OpenSSL allows no more data after finalising. The 32 digest
// bytes become 64 hex characters, paired with the byte count.
std::pair<std::string, std::uint64_t> Sha256Stream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(context_->md.get(), digest, &len);
  return {mivo_base::hex::encode(std::span<const std::uint8_t>(digest, len)), size_};
}

std::pair<std::string, std::uint64_t> sha256_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ServerStoreError::io(path.string() + ": " + std::generic_category().message(errno));
  Sha256Stream hash;
  std::vector<char> buffer(65536);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last short read sets the stream's fail state yet still delivers bytes, so the count
    // decides. A 70000-byte file gives 65536, then 4464.
    const auto got = in.gcount();
    if (got <= 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(got));
  }
  if (in.bad()) throw ServerStoreError::io(path.string() + ": read failed");
  return hash.finish();
}

std::optional<FileIdentity> file_identity(const fs::path& path) noexcept {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The modification time is folded into nanoseconds: 5 s and 7 ns become 5000000007.
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace mivo_server_store::store
