/*
 * Keeps an app group's values in one JSON file and lets its save queues grow through side files,
 * one JSON line per entry. An append only adds a line to a side file; an update reads the stored
 * file, folds the side files into a transaction, runs the caller's work on it and, if anything
 * changed, replaces the stored file before removing the side files. Both hold the same file lock
 * throughout, so an entry cannot slip in between the folding and the removal. Stored bytes that
 * cannot be read as expected are copied aside before a queue change overwrites them.
 */
#include "mivo_safari_extension/app_group_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

namespace mivo_safari_extension {

namespace {

// Holds the exclusive lock on the lock file for one update.
class LockHold {
 public:
  explicit LockHold(int fd) : fd_(fd) {
    // A signal can interrupt the wait for the lock, so EINTR tries again; any other failure throws
    // before the caller has touched a file.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR)
        throw StoreError("could not lock the app group store: " + std::system_category().message(errno));
    }
  }
  // Only unlocks: the descriptor belongs to the store and stays open for its next update or
  // append.
  ~LockHold() { ::flock(fd_, LOCK_UN); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  int fd_;
};

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// The queues that take appended entries.
constexpr std::string_view kAppendableQueues[] = {kSafariSavesKey, kShareSavesKey};

// Only queues listed above are folded by `update`; an entry appended under another key would stay
// in a side file that nothing reads.
bool appendable(std::string_view key) {
  for (const std::string_view queue : kAppendableQueues)
    if (queue == key) return true;
  return false;
}

// The entries of an appended file in order. A line that does not hold an entry (the end of a
// line cut short by a crash, before its save was answered) is skipped.
SaveQueue appended_entries(const std::string& bytes) {
  SaveQueue entries;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without its newline still counts: "A\nB" gives the lines "A" and "B".
    if (end == std::string::npos) end = bytes.size();
    nlohmann::json list = nlohmann::json::array();
    // `decode_queue` takes a whole list, so each line is checked as a list of one. A line that
    // does not parse becomes a discarded value instead of an exception, and the decoding then
    // rejects it.
    list.push_back(nlohmann::json::parse(std::string_view(bytes).substr(start, end - start), nullptr, false));
    if (std::optional<SaveQueue> one = decode_queue(list); one) entries.push_back(std::move(one->front()));
    start = end + 1;
  }
  return entries;
}

}  // namespace

std::filesystem::path default_app_group_folder() {
  // The environment is only read; nothing in our processes changes it after start.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");  // NOLINT(concurrency-mt-unsafe)
  const char* home = std::getenv("HOME");            // NOLINT(concurrency-mt-unsafe)
  std::filesystem::path config;
  // A relative path counts as unset, since it would name a different folder for each working
  // directory. With neither variable usable the empty result makes `open` return null.
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    config = xdg;
  } else if (home && std::filesystem::path(home).is_absolute()) {
    config = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return config / "Mivo" / "app-group";
}

// Nothing means unreadable, while a missing key is an empty queue; a caller must keep the two
// apart or it may take a damaged queue for a drained one.
std::optional<SaveQueue> AppGroupStore::Transaction::queue(std::string_view key) const {
  if (file_unreadable_) return std::nullopt;
  const auto found = values_.find(key);
  if (found == values_.end()) return SaveQueue{};
  return decode_queue(*found);
}

// Must run before the old value is overwritten or erased, because it decodes that value to decide
// whether `update` has to keep the stored file aside.
void AppGroupStore::Transaction::note_replacing(std::string_view key) {
  const auto found = values_.find(key);
  if (found != values_.end() && !decode_queue(*found)) replaces_unreadable_ = true;
}

void AppGroupStore::Transaction::set_queue(std::string_view key, const SaveQueue& queue) {
  note_replacing(key);
  values_[std::string(key)] = encode_queue(queue);
  changed_ = true;
}

void AppGroupStore::Transaction::fold_appended(std::string_view key, const SaveQueue& appended) {
  if (appended.empty()) return;
  // The flag is cleared so that `work` sees the appended entries as a readable queue;
  // `replaces_unreadable_` then carries the need to keep the old bytes aside.
  if (file_unreadable_) {
    // Nothing of the stored file can be kept but the entries appended since.
    values_ = nlohmann::json::object();
    file_unreadable_ = false;
    replaces_unreadable_ = true;
  }
  SaveQueue queue;
  const auto found = values_.find(key);
  if (found != values_.end()) {
    std::optional<SaveQueue> stored = decode_queue(*found);
    if (stored) {
      queue = std::move(*stored);
    } else {
      replaces_unreadable_ = true;
    }
  }
  // Appended entries are newer than the stored ones and go last: stored [a] and appended [b, c]
  // give [a, b, c]. `changed_` stays as it is, because the entries are still held by the side file
  // and need no rewrite on their own.
  queue.insert(queue.end(), appended.begin(), appended.end());
  values_[std::string(key)] = encode_queue(queue);
}

std::optional<nlohmann::json> AppGroupStore::Transaction::value(std::string_view key) const {
  if (file_unreadable_) return std::nullopt;
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return *found;
}

void AppGroupStore::Transaction::set_value(std::string_view key, nlohmann::json value) {
  values_[std::string(key)] = std::move(value);
  changed_ = true;
}

// Removing an absent key leaves `changed_` alone, so it causes no write.
void AppGroupStore::Transaction::remove(std::string_view key) {
  if (!values_.contains(key)) return;
  note_replacing(key);
  values_.erase(std::string(key));
  changed_ = true;
}

// Returns null, never a store that cannot lock, when the folder cannot be made or written or the
// lock file cannot be opened. Only a folder created here is narrowed to its owner; an existing one
// keeps its permissions.
std::unique_ptr<AppGroupStore> AppGroupStore::open(const std::filesystem::path& folder,
                                                   std::string_view suite, AppGroupFiles& files) {
  if (folder.empty() || suite.empty()) return nullptr;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) return nullptr;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return nullptr;
  const std::string name(suite);
  const std::filesystem::path lock = folder / (name + ".lock");
  // The lock has a file of its own because the stored file gets replaced, and a lock on a replaced
  // file would not hold off those who open the new one. O_NOFOLLOW refuses a symbolic link in its
  // place, and O_CLOEXEC keeps programs started later from inheriting the lock.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  return std::unique_ptr<AppGroupStore>(
      new AppGroupStore(folder / (name + ".json"), folder, name, fd, files));
}

AppGroupStore::AppGroupStore(std::filesystem::path file, std::filesystem::path folder, std::string suite,
                             int lock_fd, AppGroupFiles& files)
    : file_(std::move(file)),
      folder_(std::move(folder)),
      suite_(std::move(suite)),
      lock_fd_(lock_fd),
      files_(files) {}

AppGroupStore::~AppGroupStore() = default;

// The counter separates copies made by one process within the same second: when the name ending in
// "-1" exists, "-2" is tried.
std::filesystem::path AppGroupStore::aside_file() const {
  const std::string stem = suite_ + ".unreadable-" + utc_stamp() + "-" + std::to_string(::getpid());
  for (int n = 1;; ++n) {
    std::filesystem::path candidate = folder_ / (stem + "-" + std::to_string(n) + ".json");
    std::error_code error;
    if (!std::filesystem::exists(candidate, error) && !error) return candidate;
  }
}

std::filesystem::path AppGroupStore::appended_file(std::string_view key) const {
  return folder_ / (suite_ + "." + std::string(key) + ".appended.jsonl");
}

void AppGroupStore::update(const std::function<void(Transaction&)>& work) {
  LockHold hold(lock_fd_.get());
  kept_aside_.clear();
  const std::optional<std::string> stored = files_.read(file_);
  Transaction transaction;
  if (stored) {
    nlohmann::json parsed = nlohmann::json::parse(*stored, nullptr, false);
    // Text that does not parse and valid JSON of another type, such as a list, are both unreadable
    // here. A missing file is not: it starts an empty transaction.
    if (parsed.is_object()) {
      transaction.values_ = std::move(parsed);
    } else {
      transaction.file_unreadable_ = true;
    }
  }
  std::vector<std::filesystem::path> folded;
  for (const std::string_view key : kAppendableQueues) {
    const std::filesystem::path file = appended_file(key);
    const std::optional<std::string> appended = files_.read(file);
    if (!appended) continue;
    transaction.fold_appended(key, appended_entries(*appended));
    // Noted even when no entry could be read from it, so that the file goes once the stored file
    // has been replaced.
    folded.push_back(file);
  }
  // An unreadable value that appended entries now take the place of is written anew (and kept
  // aside first) even when `work` changes nothing, so later saves never wait behind it.
  if (transaction.replaces_unreadable_) transaction.changed_ = true;
  work(transaction);
  // Without a change the side files stay, and the next update folds them again. If `work` throws,
  // nothing has been written either and the lock is released.
  if (!transaction.changed_) return;
  if (stored && (transaction.file_unreadable_ || transaction.replaces_unreadable_)) {
    const std::filesystem::path aside = aside_file();
    // The copy comes first: if it fails by throwing, the stored file is still in place.
    files_.replace(aside, *stored);
    kept_aside_ = aside;
  }
  files_.replace(file_, transaction.values_.dump());
  // Removed only after the stored file holds their entries. A crash in between leaves entries in
  // both places, so they are folded twice rather than lost; the copies share their request key.
  for (const std::filesystem::path& file : folded) files_.remove(file);
}

AppGroupStore::Appended AppGroupStore::append(std::string_view key, const SaveEntry& entry) {
  if (!appendable(key))
    throw StoreError("the app group store takes appended entries only in its save queues");
  // The dump escapes line breaks inside texts, so an entry always takes exactly one line, as
  // `appended_entries` expects.
  const std::string line = encode_queue({entry}).front().dump() + "\n";
  LockHold hold(lock_fd_.get());
  // The limit covers the stored file, both side files and the new line together. The sizes are
  // taken under the lock, so no other writer can use up the room between the check and the append.
  std::uint64_t queued = files_.size(file_) + line.size();
  for (const std::string_view queue : kAppendableQueues) queued += files_.size(appended_file(queue));
  if (queued > kMaxQueuedBytes) return Appended::full;
  files_.append(appended_file(key), line);
  return Appended::appended;
}

void AppGroupStore::sync_appended() {
  // No lock: a side file an update folded and removed meanwhile had its entries synced into the
  // stored file first.
  for (const std::string_view queue : kAppendableQueues) files_.sync(appended_file(queue));
}

}  // namespace mivo_safari_extension
