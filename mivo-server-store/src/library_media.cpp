// Media objects: rows in media_objects, staged uploads and content-addressed blob files.
#include <system_error>

#include "mivo_base/mutex.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/time.hpp"
#include "read_pool.hpp"
#include "sql.hpp"

namespace fs = std::filesystem;

namespace mivo_server_store::store {
namespace {

// ?2 switches the filter: true returns the row even when deleted_at is set, false makes a deleted
// row look like a missing one.
constexpr const char* kMediaById =
    "SELECT id, role, mime_type, size_bytes, sha256, status, created_at, updated_at, deleted_at FROM "
    "media_objects "
    "WHERE id = ?1 AND (?2 OR deleted_at IS NULL)";

// Takes the connection as an argument so that it works both inside read() and on conn_ within the
// open transaction of delete_media.
std::optional<MediaObject> media_row(Connection& c, const std::string& id, bool include_deleted) {
  return one_row(c, kMediaById, read_media_object, id, include_deleted);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Maps only A-Z, independent of locale, so "AB12" equals "ab12" while every other byte must
    // match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string, fs::path> ServerStore::begin_upload(const std::string& id, const std::string& role,
                                                           const std::optional<std::string>& mime,
                                                           const std::optional<std::uint64_t>& size,
                                                           const std::optional<std::string>& sha256) const {
  // Begun before the clock is read, so the write already counts as in flight when its timestamp is
  // taken.
  const auto in_flight = writes_.begin();
  const double now = clock_->now_epoch();
  std::optional<std::string> lowered = sha256;
  // delete_media compares digests with a plain SQL "=", so two spellings of one digest, such as
  // "AB12" and "ab12", would count as different content there.
  if (lowered) {
    for (auto& c : *lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  std::optional<std::int64_t> size_value;
  if (size) size_value = static_cast<std::int64_t>(*size);
  {
    const mivo_base::MutexLock guard(mutex_);
    // An id that already exists, even a deleted one, is reset to pending with the newly declared
    // values and deleted_at cleared; only created_at survives from the old row.
    conn_
        ->prepare(
            "INSERT INTO media_objects (id, role, mime_type, size_bytes, sha256, status, created_at, "
            "updated_at, "
            "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?6, NULL) ON CONFLICT(id) DO UPDATE SET "
            "role = "
            "excluded.role, mime_type = excluded.mime_type, size_bytes = excluded.size_bytes, sha256 = "
            "excluded.sha256, status = 'pending', updated_at = excluded.updated_at, deleted_at = NULL")
        .bind(1, id)
        .bind(2, role)
        .bind(3, mime)
        .bind(4, size_value)
        .bind(5, lowered)
        .bind(6, now)
        .run();
  }
  return {id, media_.staging_path(id)};
}

std::optional<MediaObject> ServerStore::media_object(const std::string& id) const {
  return read([&](Connection& c) { return media_row(c, id, false); });
}

std::optional<MediaObject> ServerStore::media_object_including_deleted(const std::string& id) const {
  return read([&](Connection& c) { return media_row(c, id, true); });
}

std::error_code ServerStore::stage_upload(
    const std::string& id, const fs::path& file,
    const std::optional<std::pair<std::string, std::uint64_t>>& digest) const {
  const fs::path staged = media_.staging_path(id);
  mivo_base::MutexLock media_guard(media_mutex_);
  // Dropped before the rename, because the remembered digest describes the previous staged file.
  // If the rename fails, no digest is left and finalize_upload hashes whatever is staged.
  staged_digests_.erase(id);
  std::error_code ec;
  fs::rename(file, staged, ec);
  if (ec || !digest) return ec;
  const auto identity = file_identity(staged);
  // A digest is remembered only when the file on disk has the size it was computed over. A
  // mismatch is not an error here: the upload stays staged and finalize_upload hashes it itself.
  if (identity && identity->size == digest->second)
    staged_digests_[id] = {digest->first, digest->second, *identity};
  return ec;
}

// Costs only time: without a remembered digest the next finalize_upload reads and hashes the
// staged file.
void ServerStore::forget_staged_digest(const std::string& id) const {
  mivo_base::MutexLock media_guard(media_mutex_);
  staged_digests_.erase(id);
}

MediaObject ServerStore::finalize_upload(const std::string& id) const {
  const fs::path staged = media_.staging_path(id);
  // The digest taken while the upload arrived, while the staged file is still that very file;
  // otherwise the staged file is read and hashed.
  std::optional<std::pair<std::string, std::uint64_t>> known;
  // Yields a digest only while the staged file's identity equals the one recorded by stage_upload;
  // a file that has gone or been replaced yields none. Called twice, because the media lock is
  // released between lookup and adoption.
  const auto known_digest =
      [&]() REQUIRES(media_mutex_) -> std::optional<std::pair<std::string, std::uint64_t>> {
    const auto it = staged_digests_.find(id);
    if (it == staged_digests_.end() || file_identity(staged) != it->second.file) return std::nullopt;
    return std::pair{it->second.sha256, it->second.size};
  };
  {
    // Held just for the lookup, so hashing a large file below does not block other media
    // operations.
    mivo_base::MutexLock media_guard(media_mutex_);
    known = known_digest();
  }
  std::error_code ec;
  if (!known && !fs::is_regular_file(staged, ec)) throw ServerStoreError::no_staged_upload(id);
  const auto [digest, size] = known ? *known : sha256_file(staged);
  // Adopting the file and marking the row available happen under the media lock, so a delete of
  // another object with the same content cannot remove the blob in between.
  mivo_base::MutexLock media_guard(media_mutex_);
  if (known && known_digest() != known) throw ServerStoreError::no_staged_upload(id);  // replaced meanwhile
  staged_digests_.erase(id);
  // Deleted rows are read too, so that a deleted object is reported as a wrong state and an
  // unknown id as not found.
  auto object = media_object_including_deleted(id);
  if (!object) throw ServerStoreError::not_found("media object", id);
  if (object->status == MediaStatus::Deleted) throw ServerStoreError::media_state(id, "deleted");
  // A digest declared in begin_upload must match the content. On a mismatch the staged file is
  // discarded and the row is left as it was, so the content has to be staged again before another
  // attempt.
  if (object->sha256 && !equal_ignoring_ascii_case(*object->sha256, digest)) {
    media_.discard_staging(id);
    throw ServerStoreError::media_sha_mismatch(id, *object->sha256, digest);
  }
  if (object->size_bytes && static_cast<std::uint64_t>(*object->size_bytes) != size) {
    media_.discard_staging(id);
    throw ServerStoreError::media_size_mismatch(id, static_cast<std::uint64_t>(*object->size_bytes), size);
  }
  // The blob is put in place before the row says 'available'. In the other order, a failure here
  // would leave an available row without its content.
  media_.adopt_file(staged, digest);
  // Counted from its stamp on, not through the hashing before it.
  const auto in_flight = writes_.begin();
  const double now = clock_->now_epoch();
  {
    const mivo_base::MutexLock guard(mutex_);
    conn_
        ->prepare(
            "UPDATE media_objects SET sha256 = ?2, size_bytes = ?3, status = 'available', updated_at = ?4, "
            "deleted_at = NULL WHERE id = ?1")
        .bind(1, id)
        .bind(2, digest)
        .bind(3, static_cast<std::int64_t>(size))
        .bind(4, now)
        .run();
  }
  // The returned object is patched rather than read again, so these assignments must mirror the
  // columns set by the UPDATE.
  object->sha256 = digest;
  object->size_bytes = static_cast<std::int64_t>(size);
  object->status = MediaStatus::Available;
  object->updated_at = now;
  object->deleted_at.reset();
  return std::move(*object);
}

MediaObject ServerStore::delete_media(const std::string& id) const {
  const auto in_flight = writes_.begin();
  // media_mutex_ is taken before mutex_, as in finalize_upload; the opposite order in one of them
  // could deadlock. It stays held until the blob is gone, so finalize_upload cannot adopt the same
  // content between the count and the removal.
  mivo_base::MutexLock media_guard(media_mutex_);
  std::optional<MediaObject> object;
  std::int64_t other_users = 0;
  const double now = clock_->now_epoch();
  {
    // The status change and the count of other users of the content are one transaction.
    const mivo_base::MutexLock guard(mutex_);
    Transaction tx(*conn_);
    // Deleted rows are excluded, so deleting an id twice reports not found the second time.
    object = media_row(*conn_, id, false);
    if (!object) throw ServerStoreError::not_found("media object", id);
    conn_
        ->prepare(
            "UPDATE media_objects SET status = 'deleted', updated_at = ?2, deleted_at = ?2 WHERE id = ?1")
        .bind(1, id)
        .bind(2, now)
        .run();
    // Counts the other undeleted rows with this digest, pending ones included since status is not
    // tested. With two objects sharing a digest, deleting the first counts 1 and keeps the blob;
    // deleting the second counts 0 and removes it.
    if (object->sha256) {
      auto s = conn_->prepare(
          "SELECT COUNT(*) FROM media_objects WHERE sha256 = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR id "
          "!= ?2)");
      s.bind(1, *object->sha256).bind(2, id);
      if (s.step()) other_users = s.as_integer(0);
    }
    tx.commit();
  }
  // Runs after the commit, so a failed transaction leaves the content in place for the row that
  // still refers to it.
  if (object->sha256 && other_users == 0) media_.remove_blob(*object->sha256);
  media_.discard_staging(id);
  staged_digests_.erase(id);
  object->status = MediaStatus::Deleted;
  object->updated_at = now;
  object->deleted_at = now;
  return std::move(*object);
}

fs::path ServerStore::read_path(const std::string& id) const {
  const auto object = media_object(id);
  if (!object) throw ServerStoreError::not_found("media object", id);
  // A pending row may already carry a sha256, but that is only the declared one; the digest is
  // confirmed against the content when finalize_upload sets 'available'.
  if (!object->sha256 || object->status != MediaStatus::Available) {
    throw ServerStoreError::media_state(id, media_status_text(object->status));
  }
  // Tested before a path is built from the value; one that is not a content key is reported like a
  // missing blob.
  if (!is_content_key(*object->sha256)) throw ServerStoreError::not_found("media blob", *object->sha256);
  fs::path path = media_.blob_path(*object->sha256);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw ServerStoreError::not_found("media blob", *object->sha256);
  return path;
}

std::vector<MediaBlobRef> ServerStore::live_media_blobs() const {
  // Rows are collected first and their files tested after mutex_ is released, so the file system
  // calls do not hold up the database. The result is a snapshot: a blob may be deleted once it is
  // listed.
  std::vector<MediaBlobRef> rows;
  {
    const mivo_base::MutexLock guard(mutex_);
    auto s = conn_->prepare(
        "SELECT id, sha256, size_bytes FROM media_objects WHERE deleted_at IS NULL AND status = 'available' "
        "AND "
        "sha256 IS NOT NULL ORDER BY id ASC");
    while (s.step()) {
      std::optional<std::uint64_t> size;
      // A NULL size stays unset, while a negative one becomes 0 instead of wrapping to a huge
      // unsigned value.
      if (!s.is_null(2)) size = s.as_integer(2) < 0 ? 0 : static_cast<std::uint64_t>(s.as_integer(2));
      rows.push_back({s.as_text(0), s.as_text(1), size});
    }
  }
  std::vector<MediaBlobRef> out;
  for (auto& row : rows) {
    std::error_code ec;
    // Rows whose blob is missing or cannot be examined are left out silently. Objects sharing one
    // digest each keep their own entry, in id order.
    if (is_content_key(row.sha256) && fs::is_regular_file(media_.blob_path(row.sha256), ec))
      out.push_back(std::move(row));
  }
  return out;
}

}  // namespace mivo_server_store::store
