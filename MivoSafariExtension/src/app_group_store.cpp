#include "mivo_safari_extension/app_group_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace mivo_safari_extension {

namespace {

// Holds the exclusive lock on the lock file for one update.
class LockHold {
 public:
  explicit LockHold(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR)
        throw StoreError("could not lock the app group store: " + std::system_category().message(errno));
    }
  }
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

}  // namespace

std::filesystem::path default_app_group_folder() {
  // The environment is only read; nothing in our processes changes it after start.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");  // NOLINT(concurrency-mt-unsafe)
  const char* home = std::getenv("HOME");            // NOLINT(concurrency-mt-unsafe)
  std::filesystem::path config;
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    config = xdg;
  } else if (home && std::filesystem::path(home).is_absolute()) {
    config = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return config / "Mivo" / "app-group";
}

std::optional<SaveQueue> AppGroupStore::Transaction::queue(std::string_view key) const {
  if (file_unreadable_) return std::nullopt;
  const auto found = values_.find(key);
  if (found == values_.end()) return SaveQueue{};
  return decode_queue(*found);
}

void AppGroupStore::Transaction::note_replacing(std::string_view key) {
  const auto found = values_.find(key);
  if (found != values_.end() && !decode_queue(*found)) replaces_unreadable_ = true;
}

void AppGroupStore::Transaction::set_queue(std::string_view key, const SaveQueue& queue) {
  note_replacing(key);
  values_[std::string(key)] = encode_queue(queue);
  changed_ = true;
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

void AppGroupStore::Transaction::remove(std::string_view key) {
  if (!values_.contains(key)) return;
  note_replacing(key);
  values_.erase(std::string(key));
  changed_ = true;
}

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

AppGroupStore::~AppGroupStore() { ::close(lock_fd_); }

std::filesystem::path AppGroupStore::aside_file() const {
  const std::string stem = suite_ + ".unreadable-" + utc_stamp() + "-" + std::to_string(::getpid());
  for (int n = 1;; ++n) {
    std::filesystem::path candidate = folder_ / (stem + "-" + std::to_string(n) + ".json");
    std::error_code error;
    if (!std::filesystem::exists(candidate, error) && !error) return candidate;
  }
}

void AppGroupStore::update(const std::function<void(Transaction&)>& work) {
  LockHold hold(lock_fd_);
  const std::optional<std::string> stored = files_.read(file_);
  Transaction transaction;
  if (stored) {
    nlohmann::json parsed = nlohmann::json::parse(*stored, nullptr, false);
    if (parsed.is_object()) {
      transaction.values_ = std::move(parsed);
    } else {
      transaction.file_unreadable_ = true;
    }
  }
  work(transaction);
  if (!transaction.changed_) return;
  if (stored && (transaction.file_unreadable_ || transaction.replaces_unreadable_))
    files_.replace(aside_file(), *stored);
  files_.replace(file_, transaction.values_.dump());
}

}  // namespace mivo_safari_extension
