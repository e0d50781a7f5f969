// Queued mutations and the storage interface of the offline outbox.
//
// A QueuedMutation is one API mutation (PUT, POST, PATCH or DELETE with an
// optional JSON body) waiting to be sent again, or kept after the server refused it. OutboxStore keeps them
// for several accounts side by side; every operation names one account and touches only its records.
// Implementations are shared by reference count and must accept calls from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mivo_sync::store {

struct QueuedMutation {
  std::string id;  // random UUID v4, lower-case hyphenated
  std::string owner_uid;
  std::string method;  // upper case
  std::string path;
  std::optional<std::vector<std::uint8_t>> payload;  // compact JSON object text
  std::string idempotency_key;
  double created_at_epoch_secs = 0;
  std::int64_t attempt_count = 0;
  std::optional<std::string> last_error;

  bool operator==(const QueuedMutation&) const = default;
};

// A storage failure. message() is the bare cause; what() is
// "outbox store: " followed by it.
class OutboxStoreError : public std::runtime_error {
 public:
  explicit OutboxStoreError(std::string message)
      : std::runtime_error("outbox store: " + message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

class OutboxStore {
 public:
  virtual ~OutboxStore() = default;

  // Stores one record. Throws OutboxStoreError.
  virtual void enqueue(QueuedMutation mutation) = 0;
  // The owner's records oldest first (created_at_epoch_secs, then id byte by
  // byte), at most `limit`. Throws OutboxStoreError.
  virtual std::vector<QueuedMutation> pending(const std::string& owner_uid, std::uint32_t limit) = 0;
  // Deletes the owner's record `id`; a missing record is no error.
  virtual void complete(const std::string& id, const std::string& owner_uid) = 0;
  // Adds one failed attempt and keeps `error` as last_error; a missing record
  // is no error.
  virtual void record_failure(const std::string& id, const std::string& owner_uid,
                              const std::string& error) = 0;

  // Refused records: mutations the server refused for good, kept out of the queue so
  // the account's later records go on and the user can see what was not applied.
  //
  // Moves `record` (one the queue returned) to its owner's refused list, with one more
  // attempt and `error` as last_error; a record no longer queued is no error. Throws
  // OutboxStoreError.
  virtual void refuse(const QueuedMutation& record, const std::string& error) = 0;
  // The owner's refused records oldest first, at most `limit`. Throws OutboxStoreError.
  virtual std::vector<QueuedMutation> refused(const std::string& owner_uid, std::uint32_t limit) = 0;
  // Forgets every refused record of the owner. Throws OutboxStoreError.
  virtual void clear_refused(const std::string& owner_uid) = 0;
};

}  // namespace mivo_sync::store
