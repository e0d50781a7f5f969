// An outbox store kept in one JSON file: a compact array of queued mutations; the
// refused ones live in a second file of the same format beside it.
//
// Every operation reads the file afresh and, when it changes something, writes
// the whole list through a 0600 temporary file beside it, flushed to disk and
// renamed over the old file, then flushes the directory. A missing file is an
// empty outbox; a file that cannot be read or parsed fails every operation and
// is never overwritten. One lock per object orders its operations; any thread
// may call them. Nothing coordinates two objects or processes on one path.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_sync/store.hpp"

namespace mivo_sync::file_store {

class JsonFileOutboxStore final : public store::OutboxStore {
 public:
  explicit JsonFileOutboxStore(std::filesystem::path path);

  void enqueue(store::QueuedMutation mutation) override;
  std::vector<store::QueuedMutation> pending(const std::string& owner_uid, std::uint32_t limit) override;
  void complete(const std::string& id, const std::string& owner_uid) override;
  void record_failure(const std::string& id, const std::string& owner_uid, const std::string& error) override;
  void refuse(const store::QueuedMutation& record, const std::string& error) override;
  std::vector<store::QueuedMutation> refused(const std::string& owner_uid, std::uint32_t limit) override;
  void clear_refused(const std::string& owner_uid) override;

  // The temporary file a save writes before renaming it into place.
  std::filesystem::path temporary_path() const;
  // The refused records' file beside the queue: "outbox.json" keeps them in
  // "outbox.refused.json", in the same format.
  std::filesystem::path refused_path() const;

 private:
  static std::filesystem::path temporary_path_of(const std::filesystem::path& path);
  static std::vector<store::QueuedMutation> load(const std::filesystem::path& path);
  static void save(const std::filesystem::path& path, const std::vector<store::QueuedMutation>& records);

  std::filesystem::path path_;
  mivo_base::Mutex mutex_;
};

// The file format: a compact JSON array of records. Throws store::OutboxStoreError
// with the JSON reader's text (naming line and column) or the record's fault.
std::string encode_outbox(const std::vector<store::QueuedMutation>& records);
std::vector<store::QueuedMutation> decode_outbox(std::string_view json);

}  // namespace mivo_sync::file_store
