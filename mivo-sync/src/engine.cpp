#include "mivo_sync/engine.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "mivo_base/hex.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_search/text.hpp"

namespace mivo_sync::engine {

namespace {

constexpr int kMaxBodyDepth = 128;
constexpr std::size_t kMaxErrorScalars = 1000;
// The version precondition of a PATCH: the updatedAt of the version it was made on.
constexpr const char* kPrecondition = "ifUpdatedAt";
// More than any queue holds: the whole queue of an owner, for the same-path check.
constexpr std::uint32_t kWholeQueue = 1'000'000;

double now_epoch_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0.0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// Removes the account from the set of running drains when the drain ends.
class DrainGuard {
 public:
  DrainGuard(const DrainGuard&) = delete;
  DrainGuard& operator=(const DrainGuard&) = delete;
  DrainGuard(mivo_base::Mutex& mutex, std::set<std::string>* draining, std::string owner,
             mivo_base::CondVar* ended)
      : mutex_(mutex), draining_(draining), owner_(std::move(owner)), ended_(ended) {}
  ~DrainGuard() {
    mivo_base::MutexLock lock(mutex_);
    draining_->erase(owner_);
    if (ended_) ended_->notify_all();
  }

 private:
  mivo_base::Mutex& mutex_;
  std::set<std::string>* const draining_ PT_GUARDED_BY(mutex_);
  std::string owner_;
  mivo_base::CondVar* ended_ = nullptr;
};

// A later PATCH of a path over the queued one: its members replace the queued ones, except the
// queued precondition, which names the version the first of them was made on.
std::vector<std::uint8_t> merged_patch(const std::vector<std::uint8_t>& queued,
                                       const std::vector<std::uint8_t>& later) {
  nlohmann::json merged = nlohmann::json::parse(queued.begin(), queued.end());
  const nlohmann::json newer = nlohmann::json::parse(later.begin(), later.end());
  for (auto it = newer.begin(); it != newer.end(); ++it) {
    if (it.key() == kPrecondition && merged.contains(kPrecondition)) continue;
    merged[it.key()] = it.value();
  }
  const std::string compact = merged.dump();
  return {compact.begin(), compact.end()};
}

}  // namespace

std::string SendError::display() const {
  switch (kind) {
    case Kind::Transport:
      return "transport: " + message;
    case Kind::Auth:
      return "auth: " + message;
    case Kind::Http:
      return "http " + std::to_string(status);
    case Kind::Decode:
      break;
  }
  return "decode: " + message;
}

bool is_transient(const SendError& error) {
  switch (error.kind) {
    case SendError::Kind::Transport:
    case SendError::Kind::Auth:
      return true;
    case SendError::Kind::Http:
      return error.status == 408 || error.status == 425 || error.status == 429 || error.status >= 500;
    case SendError::Kind::Decode:
      break;
  }
  return false;
}

bool drops_queued_record(const SendError& error) {
  if (error.kind != SendError::Kind::Http) return false;
  if (error.status == 0) return true;
  if (error.status < 400 || error.status > 499) return false;
  switch (error.status) {
    case 401:
    case 403:
    case 408:
    case 425:
    case 429:
      return false;
    default:
      return true;
  }
}

std::chrono::steady_clock::duration backoff_after(std::uint32_t failures) {
  using std::chrono::seconds;
  if (failures <= 1) return seconds(0);
  constexpr seconds kFirst(5);
  constexpr seconds kLongest(600);
  const std::uint32_t doublings = std::min<std::uint32_t>(failures - 2, 16);
  return std::min<seconds>(kFirst * (std::int64_t{1} << doublings), kLongest);
}

OutboxError OutboxError::api(SendError error) {
  const std::string display = error.display();
  return OutboxError(Kind::Api, std::move(error), {}, display);
}

OutboxError OutboxError::store(const store::OutboxStoreError& error) {
  return OutboxError(Kind::Store, std::nullopt, error.message(), error.what());
}

OutboxError OutboxError::invalid_body(std::string text) {
  const std::string display = "invalid JSON body: " + text;
  return OutboxError(Kind::InvalidBody, std::nullopt, std::move(text), display);
}

std::vector<std::uint8_t> canonical_body(std::string_view body) {
  using nlohmann::json;
  const auto limit_depth = [](int depth, json::parse_event_t, json&) {
    if (depth > kMaxBodyDepth) throw OutboxError::invalid_body("recursion limit exceeded");
    return true;
  };
  json doc;
  try {
    doc = json::parse(body.begin(), body.end(), limit_depth);
  } catch (const json::exception& e) {
    std::string text = e.what();
    if (const auto end = text.find("] "); !text.empty() && text.front() == '[' && end != std::string::npos) {
      text.erase(0, end + 2);
    }
    throw OutboxError::invalid_body(std::move(text));
  }
  if (!doc.is_object()) throw OutboxError::invalid_body("body must be a JSON object");
  // json keeps object members in a std::map: ascending byte order, last duplicate wins.
  const std::string compact = doc.dump();
  return {compact.begin(), compact.end()};
}

std::string new_uuid_v4() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("random number generator failed");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return mivo_base::hex::uuid_text(bytes);
}

Outbox::Outbox(std::shared_ptr<MutationSender> api, std::shared_ptr<store::OutboxStore> store,
               RefusalLog on_refused, Clock clock)
    : api_(std::move(api)),
      store_(std::move(store)),
      on_refused_(std::move(on_refused)),
      clock_(std::move(clock)) {}

MutationOutcome Outbox::perform_or_enqueue(const std::string& owner_uid, const std::string& method,
                                           const std::string& path, const std::optional<std::string>& body,
                                           const std::optional<std::string>& idempotency_key) {
  std::optional<std::vector<std::uint8_t>> payload;
  if (body) payload = canonical_body(*body);
  const std::string key = idempotency_key ? *idempotency_key : new_uuid_v4();
  store::QueuedMutation record;
  record.id = new_uuid_v4();
  record.owner_uid = owner_uid;
  record.method = mivo_search::text::to_upper(method);
  record.path = path;
  record.payload = std::move(payload);
  record.idempotency_key = key;
  const auto queued_before = queued(owner_uid);
  if (std::any_of(queued_before.begin(), queued_before.end(),
                  [&path](const store::QueuedMutation& m) { return m.path == path; }))
    return join_queue(std::move(record));

  const auto failure = api_->send_mutation(method, path, record.payload, key, new_uuid_v4());
  if (!failure) return MutationOutcome::Applied;
  if (!is_transient(*failure)) throw OutboxError::api(*failure);
  record.created_at_epoch_secs = now_epoch_secs();
  try {
    store_->enqueue(std::move(record));
  } catch (const store::OutboxStoreError& e) {
    throw OutboxError::store(e);
  }
  return MutationOutcome::Enqueued;
}

std::vector<store::QueuedMutation> Outbox::queued(const std::string& owner_uid) {
  try {
    return store_->pending(owner_uid, kWholeQueue);
  } catch (const store::OutboxStoreError& e) {
    throw OutboxError::store(e);
  }
}

MutationOutcome Outbox::join_queue(store::QueuedMutation record) {
  const std::string owner = record.owner_uid;
  const std::string path = record.path;
  {
    // No drain of the owner runs while its queue is rewritten (a record a drain has sent is never
    // merged into), nor between the rewrite and the drain below: another drain would send the
    // joined record and keep its refusal to itself.
    mivo_base::MutexLock lock(draining_mutex_);
    drain_ended_.wait(draining_mutex_,
                      [&]() REQUIRES(draining_mutex_) { return !draining_.contains(owner); });
    draining_.insert(owner);
  }
  const DrainGuard guard(draining_mutex_, &draining_, owner, &drain_ended_);
  const auto records = queued(owner);
  const auto last = std::find_if(records.rbegin(), records.rend(),
                                 [&path](const store::QueuedMutation& m) { return m.path == path; });
  const std::string joined = record.id;
  try {
    if (last != records.rend() && last->method == "PATCH" && record.method == "PATCH" && last->payload &&
        record.payload) {
      // In the queued one's place; after a crash between the two steps both are queued, and the
      // later one's precondition refuses it rather than letting it overwrite.
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): both are checked in the condition above
      record.payload = merged_patch(*last->payload, *record.payload);
      record.created_at_epoch_secs = last->created_at_epoch_secs;
      record.attempt_count = last->attempt_count;
      const std::string replaced = last->id;
      store_->enqueue(std::move(record));
      store_->complete(replaced, owner);
    } else {
      record.created_at_epoch_secs =
          std::max(now_epoch_secs(), records.empty() ? 0.0 : records.back().created_at_epoch_secs + 1e-3);
      store_->enqueue(std::move(record));
    }
  } catch (const store::OutboxStoreError& e) {
    throw OutboxError::store(e);
  }
  if (held_back(owner)) return MutationOutcome::Enqueued;
  std::map<std::string, SendError> refusals;
  (void)drain_held(owner, &refusals);
  if (const auto refusal = refusals.find(joined); refusal != refusals.end())
    throw OutboxError::api(refusal->second);
  const auto after = queued(owner);
  const bool sent = std::none_of(after.begin(), after.end(),
                                 [&path](const store::QueuedMutation& m) { return m.path == path; });
  return sent ? MutationOutcome::Applied : MutationOutcome::Enqueued;
}

bool Outbox::held_back(const std::string& owner_uid) {
  mivo_base::MutexLock lock(draining_mutex_);
  const auto held = backoff_.find(owner_uid);
  return held != backoff_.end() && clock_() < held->second.not_before;
}

DrainSummary Outbox::drain(const std::string& owner_uid) {
  if (held_back(owner_uid)) return DrainSummary{0, 0, true};
  {
    mivo_base::MutexLock lock(draining_mutex_);
    if (!draining_.insert(owner_uid).second) return {};
  }
  const DrainGuard guard(draining_mutex_, &draining_, owner_uid, &drain_ended_);
  return drain_held(owner_uid, nullptr);
}

DrainSummary Outbox::drain_held(const std::string& owner_uid, std::map<std::string, SendError>* refusals) {
  std::vector<store::QueuedMutation> records;
  try {
    records = store_->pending(owner_uid, kDrainBatch);
  } catch (const store::OutboxStoreError& e) {
    throw OutboxError::store(e);
  }
  DrainSummary summary;
  const auto note_sent = [&] {
    mivo_base::MutexLock lock(draining_mutex_);
    backoff_.erase(owner_uid);
  };
  for (const auto& record : records) {
    const auto failure = api_->send_mutation(record.method, record.path, record.payload,
                                             record.idempotency_key, new_uuid_v4());
    if (!failure) {
      note_sent();
      try {
        store_->complete(record.id, owner_uid);
      } catch (const store::OutboxStoreError& e) {
        throw OutboxError::store(e);
      }
      ++summary.applied;
      continue;
    }
    const std::string text(mivo_search::text::prefix_scalars(failure->display(), kMaxErrorScalars));
    if (!drops_queued_record(*failure)) {
      try {
        store_->record_failure(record.id, owner_uid, text);
      } catch (const store::OutboxStoreError&) {
        // The next drain tries the record again either way.
      }
      mivo_base::MutexLock lock(draining_mutex_);
      Backoff& held = backoff_[owner_uid];
      ++held.failures;
      held.not_before = clock_() + backoff_after(held.failures);
      summary.stopped_on_transient = true;
      return summary;
    }
    note_sent();
    try {
      store_->refuse(record, text);
    } catch (const store::OutboxStoreError&) {
      // Left queued; a later drain refuses it again.
    }
    if (on_refused_) on_refused_(record, *failure);
    if (refusals) refusals->emplace(record.id, *failure);
    ++summary.discarded;
  }
  return summary;
}

std::vector<store::QueuedMutation> Outbox::refused(const std::string& owner_uid) {
  try {
    return store_->refused(owner_uid, kDrainBatch);
  } catch (const store::OutboxStoreError& e) {
    throw OutboxError::store(e);
  }
}

void Outbox::clear_refused(const std::string& owner_uid) {
  try {
    store_->clear_refused(owner_uid);
  } catch (const store::OutboxStoreError& e) {
    throw OutboxError::store(e);
  }
}

std::uint32_t Outbox::pending_count(const std::string& owner_uid) {
  try {
    return static_cast<std::uint32_t>(store_->pending(owner_uid, kDrainBatch).size());
  } catch (const store::OutboxStoreError& e) {
    throw OutboxError::store(e);
  }
}

}  // namespace mivo_sync::engine
