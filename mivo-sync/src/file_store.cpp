#include "mivo_sync/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "mivo_base/mutex.hpp"
#include "mivo_base/unique_fd.hpp"

namespace mivo_sync::file_store {

using nlohmann::json;
using store::OutboxStoreError;
using store::QueuedMutation;

namespace {

constexpr int kMaxDepth = 128;

constexpr const char* kFields[] = {"id",
                                   "owner_uid",
                                   "method",
                                   "path",
                                   "payload",
                                   "idempotency_key",
                                   "created_at_epoch_secs",
                                   "attempt_count",
                                   "last_error"};

[[noreturn]] void fail(const std::string& message) { throw OutboxStoreError(message); }

std::string os_error(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

// nlohmann's messages start with "[json.exception.<kind>.<n>] ".
std::string reader_text(const json::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::number_float:
      return "floating point";
    default:
      return "integer";
  }
}

[[noreturn]] void invalid_type(const json& v, const char* expected) {
  fail("invalid type: " + type_name(v) + ", expected " + expected);
}

std::string as_text(const json& v) {
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}

std::optional<std::string> as_optional_text(const json& v) {
  if (v.is_null()) return std::nullopt;
  return as_text(v);
}

std::optional<std::vector<std::uint8_t>> as_payload(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) invalid_type(v, "a sequence");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(v.size());
  for (const auto& b : v) {
    if (!b.is_number_integer()) invalid_type(b, "u8");
    const bool in_range = b.is_number_unsigned()
                              ? b.get<std::uint64_t>() <= 255
                              : (b.get<std::int64_t>() >= 0 && b.get<std::int64_t>() <= 255);
    if (!in_range) fail("invalid value: integer `" + b.dump() + "`, expected u8");
    bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return bytes;
}

double as_float(const json& v) {
  if (!v.is_number()) invalid_type(v, "f64");
  return v.get<double>();
}

std::int64_t as_int(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      fail("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (!v.is_number_integer()) invalid_type(v, "i64");
  return v.get<std::int64_t>();
}

// Field values by position, in declaration order.
QueuedMutation from_values(const json* const values[9]) {
  QueuedMutation m;
  m.id = as_text(*values[0]);
  m.owner_uid = as_text(*values[1]);
  m.method = as_text(*values[2]);
  m.path = as_text(*values[3]);
  m.payload = values[4] ? as_payload(*values[4]) : std::nullopt;
  m.idempotency_key = as_text(*values[5]);
  m.created_at_epoch_secs = as_float(*values[6]);
  m.attempt_count = as_int(*values[7]);
  m.last_error = values[8] ? as_optional_text(*values[8]) : std::nullopt;
  return m;
}

QueuedMutation decode_record(const json& v) {
  const json* values[9] = {};
  if (v.is_array()) {
    if (v.size() != 9) {
      fail("invalid length " + std::to_string(v.size()) + ", expected struct QueuedMutation with 9 elements");
    }
    for (std::size_t i = 0; i < 9; ++i) values[i] = &v[i];
    return from_values(values);
  }
  if (!v.is_object()) invalid_type(v, "struct QueuedMutation");
  for (std::size_t i = 0; i < 9; ++i) {
    const auto it = v.find(kFields[i]);
    if (it != v.end()) values[i] = &*it;
  }
  for (std::size_t i = 0; i < 9; ++i) {
    if (!values[i] && i != 4 && i != 8) fail(std::string("missing field `") + kFields[i] + "`");
  }
  return from_values(values);
}

}  // namespace

std::string encode_outbox(const std::vector<QueuedMutation>& records) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& m : records) {
    // JSON has no NaN or infinity; writing one would leave a file no read accepts.
    if (!std::isfinite(m.created_at_epoch_secs)) fail("created_at_epoch_secs is not a finite number");
    nlohmann::ordered_json o;
    o["id"] = m.id;
    o["owner_uid"] = m.owner_uid;
    o["method"] = m.method;
    o["path"] = m.path;
    o["payload"] = m.payload ? nlohmann::ordered_json(*m.payload) : nlohmann::ordered_json(nullptr);
    o["idempotency_key"] = m.idempotency_key;
    o["created_at_epoch_secs"] = m.created_at_epoch_secs;
    o["attempt_count"] = m.attempt_count;
    o["last_error"] = m.last_error ? nlohmann::ordered_json(*m.last_error) : nlohmann::ordered_json(nullptr);
    array.push_back(std::move(o));
  }
  try {
    return array.dump();
  } catch (const json::exception& e) {
    fail(reader_text(e));
  }
}

std::vector<QueuedMutation> decode_outbox(std::string_view text) {
  // Rejects a record member given twice and limits nesting depth while parsing.
  std::vector<std::set<std::string>> seen;
  const auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth > kMaxDepth) fail("recursion limit exceeded");
    if (event == json::parse_event_t::object_start) {
      seen.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      seen.pop_back();
    } else if (event == json::parse_event_t::key && depth == 2 && !seen.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      const bool known = std::find_if(std::begin(kFields), std::end(kFields),
                                      [&](const char* f) { return key == f; }) != std::end(kFields);
      if (known && !seen.back().insert(key).second) fail("duplicate field `" + key + "`");
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), callback);
  } catch (const json::exception& e) {
    fail(reader_text(e));
  }
  if (!doc.is_array()) invalid_type(doc, "a sequence");
  std::vector<QueuedMutation> records;
  records.reserve(doc.size());
  for (const auto& v : doc) records.push_back(decode_record(v));
  return records;
}

JsonFileOutboxStore::JsonFileOutboxStore(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path JsonFileOutboxStore::temporary_path() const { return temporary_path_of(path_); }

std::filesystem::path JsonFileOutboxStore::refused_path() const {
  std::filesystem::path refused = path_;
  return refused.replace_filename(path_.stem().string() + ".refused" + path_.extension().string());
}

std::filesystem::path JsonFileOutboxStore::temporary_path_of(const std::filesystem::path& path) {
  std::filesystem::path tmp = path;
  return tmp.replace_extension("tmp");
}

std::vector<QueuedMutation> JsonFileOutboxStore::load(const std::filesystem::path& path) {
  const mivo_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return {};
    fail(os_error(errno));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    // NOLINTNEXTLINE(clang-analyzer-unix.BlockInCriticalSection): the store's lock serialises its files
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(os_error(errno));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return decode_outbox(content);
}

namespace {

// Creates `dir` and its missing ancestors with mode 0700.
void make_private_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fail(os_error(ENOTDIR));
    return;
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) make_private_directories(dir.parent_path());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail(os_error(errno));
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(os_error(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void JsonFileOutboxStore::save(const std::filesystem::path& path,
                               const std::vector<QueuedMutation>& records) {
  const std::filesystem::path dir = path.parent_path();
  make_private_directories(dir);
  const std::string content = encode_outbox(records);
  const std::filesystem::path tmp = temporary_path_of(path);
  {
    mivo_base::UniqueFd file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file) fail(os_error(errno));
    if (::fchmod(file.get(), 0600) != 0) fail(os_error(errno));
    write_all(file.get(), content);
    if (::fsync(file.get()) != 0) fail(os_error(errno));
    if (::close(file.release()) != 0) fail(os_error(errno));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail(os_error(errno));
  const mivo_base::UniqueFd directory(
      ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory || ::fsync(directory.get()) != 0) fail(os_error(errno));
}

void JsonFileOutboxStore::enqueue(QueuedMutation mutation) {
  mivo_base::MutexLock lock(mutex_);
  auto records = load(path_);
  records.push_back(std::move(mutation));
  save(path_, records);
}

namespace {

// The owner's records oldest first, at most `limit`.
std::vector<QueuedMutation> oldest_of(std::vector<QueuedMutation> records, const std::string& owner_uid,
                                      std::uint32_t limit) {
  std::vector<QueuedMutation> mine;
  for (auto& m : records) {
    if (m.owner_uid == owner_uid) mine.push_back(std::move(m));
  }
  // A time that does not compare (NaN) sorts after every other one, so the
  // comparison stays a strict weak order.
  std::stable_sort(mine.begin(), mine.end(), [](const QueuedMutation& a, const QueuedMutation& b) {
    const double x = a.created_at_epoch_secs;
    const double y = b.created_at_epoch_secs;
    const bool x_nan = std::isnan(x);
    const bool y_nan = std::isnan(y);
    if (x_nan != y_nan) return y_nan;
    if (!x_nan && x != y) return x < y;
    return a.id < b.id;
  });
  if (mine.size() > limit) mine.resize(limit);
  return mine;
}

}  // namespace

std::vector<QueuedMutation> JsonFileOutboxStore::pending(const std::string& owner_uid, std::uint32_t limit) {
  mivo_base::MutexLock lock(mutex_);
  return oldest_of(load(path_), owner_uid, limit);
}

void JsonFileOutboxStore::complete(const std::string& id, const std::string& owner_uid) {
  mivo_base::MutexLock lock(mutex_);
  auto records = load(path_);
  std::erase_if(records, [&](const QueuedMutation& m) { return m.id == id && m.owner_uid == owner_uid; });
  save(path_, records);
}

void JsonFileOutboxStore::record_failure(const std::string& id, const std::string& owner_uid,
                                         const std::string& error) {
  mivo_base::MutexLock lock(mutex_);
  auto records = load(path_);
  for (auto& m : records) {
    if (m.id == id && m.owner_uid == owner_uid) {
      m.attempt_count += 1;
      m.last_error = error;
    }
  }
  save(path_, records);
}

// The record goes into the refused file first: after a crash in between it is in both
// files, is sent once more and, refused again, replaces its earlier copy.
void JsonFileOutboxStore::refuse(const QueuedMutation& queued, const std::string& error) {
  const std::string& id = queued.id;
  const std::string& owner_uid = queued.owner_uid;
  mivo_base::MutexLock lock(mutex_);
  auto records = load(path_);
  const auto found = std::find_if(records.begin(), records.end(), [&](const QueuedMutation& m) {
    return m.id == id && m.owner_uid == owner_uid;
  });
  if (found == records.end()) return;
  QueuedMutation record = *found;
  record.attempt_count += 1;
  record.last_error = error;
  auto refused = load(refused_path());
  std::erase_if(refused, [&](const QueuedMutation& m) { return m.id == id && m.owner_uid == owner_uid; });
  refused.push_back(std::move(record));
  save(refused_path(), refused);
  records.erase(found);
  save(path_, records);
}

std::vector<QueuedMutation> JsonFileOutboxStore::refused(const std::string& owner_uid, std::uint32_t limit) {
  mivo_base::MutexLock lock(mutex_);
  return oldest_of(load(refused_path()), owner_uid, limit);
}

void JsonFileOutboxStore::clear_refused(const std::string& owner_uid) {
  mivo_base::MutexLock lock(mutex_);
  auto refused = load(refused_path());
  const auto removed =
      std::erase_if(refused, [&](const QueuedMutation& m) { return m.owner_uid == owner_uid; });
  if (removed != 0) save(refused_path(), refused);
}

}  // namespace mivo_sync::file_store
