// AppGroupStore: the app group's shared store, one JSON object of keys to values kept in
// "<folder>/<suite>.json" and shared by separate processes (the extension handler and the
// application). Every update runs under an exclusive flock on "<folder>/<suite>.lock", reads the
// file afresh and replaces it atomically (temporary file, fsync, rename), so concurrent writers
// never lose an entry and a crash leaves either the old or the new file. A stored value that an
// update replaces while it is unreadable (a queue that is not a list of text objects, or a file
// that is not a JSON object) is first kept aside in "<suite>.unreadable-<time>-<pid>-<n>.json".
//
// A save queue also takes single entries by `append`, which costs the same however long the queue
// is: the entry goes, as one JSON line, to "<suite>.<key>.appended.jsonl". Every update sees those entries at
// the end of their queue, and the first update that writes the file folds them into it and empties the
// appended file; a crash between the two repeats entries (with their request keys), never loses them.
// An appended entry outlives a power cut once `sync_appended` has returned (one sync for a run of appends).
// The queues together are bounded (kMaxQueuedBytes): an append past the bound is refused.
//
// One store object belongs to one thread at a time; separate objects (in one process or many)
// may update the same suite at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "mivo_base/unique_fd.hpp"
#include "mivo_safari_extension/save_queue.hpp"

namespace mivo_safari_extension {

// Reading or writing the store's file failed; nothing was changed.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file operations of the store, replaceable to inject faults.
class AppGroupFiles {
 public:
  virtual ~AppGroupFiles() = default;
  // The file's bytes, or nothing when it does not exist; throws StoreError on other failures.
  virtual std::optional<std::string> read(const std::filesystem::path& file) = 0;
  // Replaces (or creates) the file with `bytes` atomically, readable by the owner only; throws
  // StoreError and leaves the old file when that fails.
  virtual void replace(const std::filesystem::path& file, std::string_view bytes) = 0;
  // Adds `bytes` at the end of the file (created owner-only when missing), left to the system to
  // flush until `sync`; a file whose last line was cut short by a crash first gets its line ended.
  // A failed write is cut off again. Throws StoreError.
  virtual void append(const std::filesystem::path& file, std::string_view bytes) = 0;
  // Syncs the file's bytes (when it exists) and its folder's entries to disk; throws StoreError.
  virtual void sync(const std::filesystem::path& file) = 0;
  // The file's length in bytes, 0 when it does not exist; throws StoreError on other failures.
  virtual std::uint64_t size(const std::filesystem::path& file) = 0;
  // Removes the file if it exists; throws StoreError when that fails.
  virtual void remove(const std::filesystem::path& file) = 0;
};

// The most the stored file and the appended entries may hold together before appends are refused.
inline constexpr std::uint64_t kMaxQueuedBytes = std::uint64_t{8} << 20;  // 8 MiB

// The real file system.
AppGroupFiles& system_app_group_files();

// "$XDG_CONFIG_HOME/Mivo/app-group" ("$HOME/.config/Mivo/app-group" when XDG_CONFIG_HOME is
// unset or relative); empty when neither gives an absolute folder.
std::filesystem::path default_app_group_folder();

class AppGroupStore {
 public:
  // One update's view of the stored object.
  class Transaction {
   public:
    // The queue under `key`: empty when the key is missing, nothing when its value (or the
    // whole file) is unreadable.
    std::optional<SaveQueue> queue(std::string_view key) const;
    void set_queue(std::string_view key, const SaveQueue& queue);
    // Any other value under `key`: nothing when it is missing or the whole file is unreadable.
    std::optional<nlohmann::json> value(std::string_view key) const;
    void set_value(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

   private:
    friend class AppGroupStore;
    void note_replacing(std::string_view key);
    void fold_appended(std::string_view key, const SaveQueue& appended);

    nlohmann::json values_ = nlohmann::json::object();
    bool file_unreadable_ = false;
    bool changed_ = false;
    bool replaces_unreadable_ = false;
  };

  // Opens the suite's store in `folder`, creating the folder (owner-only) when it is missing.
  // Nothing when the folder cannot be made or written or its lock file cannot be opened.
  static std::unique_ptr<AppGroupStore> open(const std::filesystem::path& folder,
                                             std::string_view suite = kSuiteName,
                                             AppGroupFiles& files = system_app_group_files());
  ~AppGroupStore();
  AppGroupStore(const AppGroupStore&) = delete;
  AppGroupStore& operator=(const AppGroupStore&) = delete;

  // Runs `work` under the store's lock over the stored object as it is now and, when `work`
  // changed it, writes it back before the lock is released. Throws StoreError when the file
  // cannot be read or written (the stored file is then unchanged); an exception from `work`
  // leaves it unchanged too.
  void update(const std::function<void(Transaction&)>& work);

  enum class Appended { appended, full };
  // Appends `entry` at the end of the queue under `key` (kSafariSavesKey or kShareSavesKey) without
  // reading the queue; `full` (nothing written) when the store would pass kMaxQueuedBytes. Throws
  // StoreError when the entry cannot be written.
  Appended append(std::string_view key, const SaveEntry& entry);
  // Syncs the entries appended so far (by any process) to disk; throws StoreError when that fails.
  void sync_appended();

  // Where the last update kept an unreadable stored file aside; empty when it kept nothing.
  const std::filesystem::path& kept_aside() const { return kept_aside_; }

  const std::filesystem::path& file() const { return file_; }

 private:
  AppGroupStore(std::filesystem::path file, std::filesystem::path folder, std::string suite, int lock_fd,
                AppGroupFiles& files);
  std::filesystem::path aside_file() const;
  std::filesystem::path appended_file(std::string_view key) const;

  std::filesystem::path file_;
  std::filesystem::path folder_;
  std::string suite_;
  mivo_base::UniqueFd lock_fd_;
  AppGroupFiles& files_;
  std::filesystem::path kept_aside_;
};

}  // namespace mivo_safari_extension
