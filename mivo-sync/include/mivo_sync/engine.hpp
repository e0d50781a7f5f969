// The offline outbox: sends an API mutation at once or queues it when the
// server cannot take it now, and replays an account's queue on request.
//
// The outbox reaches the server only through MutationSender (the API client
// implements it) and keeps queued records in one mivo_sync::store::OutboxStore.
// It starts no thread and keeps no timer. Every operation runs on the caller's
// thread and blocks it; any thread may call any operation at the same time.
// Two drains of one account never overlap: the second returns at once.
// A mutation never overtakes a queued one of the same path: it joins the queue
// (a PATCH merged into the queued PATCH of its path, which keeps the version
// precondition "ifUpdatedAt" it was made on) and the queue is sent from there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_sync/store.hpp"

namespace mivo_sync::engine {

// A failed send, as the API client reports it. display() gives
// "transport: " / "auth: " / "decode: " followed by the message, or "http "
// followed by the status (the body is not shown).
struct SendError {
  enum class Kind { Transport, Auth, Http, Decode };

  Kind kind = Kind::Transport;
  std::uint16_t status = 0;  // Http only; 0 for a method the client refuses
  std::string message;       // the body text for Http

  std::string display() const;
  bool operator==(const SendError&) const = default;
};

// The API client's side of the outbox.
class MutationSender {
 public:
  virtual ~MutationSender() = default;

  // Sends one mutation (PUT, POST, PATCH or DELETE in any letter case) to
  // `path` with the optional JSON body and the "Idempotency-Key" and
  // "x-correlation-id" headers. Returns nothing for a 2xx answer, otherwise
  // the failure. May be called from several threads at once.
  virtual std::optional<SendError> send_mutation(std::string_view method, std::string_view path,
                                                 const std::optional<std::vector<std::uint8_t>>& body,
                                                 std::string_view idempotency_key,
                                                 std::string_view correlation_id) = 0;
};

// No response, no token, 408, 425, 429 or any status from 500 up: worth
// sending again later.
bool is_transient(const SendError& error);

// Whether a failed replay moves the queued record to the refused list: a
// definite refusal of the request itself, any 4xx but 401, 403, 408, 425 and
// 429 (a body the server can never accept, 413 included), or the client's own
// refusal of the method (status 0). Everything else stops the drain and keeps
// the queue.
bool drops_queued_record(const SendError& error);

// How long an account's drains hold back after `failures` transient stops in a
// row: the first retry may come at once, then 5 s doubling up to 10 min.
std::chrono::steady_clock::duration backoff_after(std::uint32_t failures);

enum class MutationOutcome { Applied, Enqueued };

// `discarded` counts the records moved to the refused list; `stopped_on_transient`
// is also set for a drain that sent nothing because its account is backing off.
struct DrainSummary {
  std::uint32_t applied = 0;
  std::uint32_t discarded = 0;
  bool stopped_on_transient = false;

  bool operator==(const DrainSummary&) const = default;
};

// The failure of an outbox operation; what() is its display text.
class OutboxError : public std::runtime_error {
 public:
  enum class Kind { Api, Store, InvalidBody };

  static OutboxError api(SendError error);
  static OutboxError store(const store::OutboxStoreError& error);
  static OutboxError invalid_body(std::string text);

  Kind kind() const { return kind_; }
  // The send failure (Api), the store's message (Store) or the body error
  // text without its "invalid JSON body: " prefix (InvalidBody).
  const std::optional<SendError>& api_error() const { return api_; }
  const std::string& detail() const { return detail_; }

 private:
  OutboxError(Kind kind, std::optional<SendError> api, std::string detail, const std::string& display)
      : std::runtime_error(display), kind_(kind), api_(std::move(api)), detail_(std::move(detail)) {}
  Kind kind_;
  std::optional<SendError> api_;
  std::string detail_;
};

// The canonical payload of a body: one JSON object, written compactly with
// the members of every object in ascending byte order of their keys. Throws
// OutboxError (InvalidBody).
std::vector<std::uint8_t> canonical_body(std::string_view body);

// A random version-4 UUID, lower-case and hyphenated.
std::string new_uuid_v4();

class Outbox {
 public:
  static constexpr std::uint32_t kDrainBatch = 100;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Told of each record moved to the refused list, with the refusal; must not throw.
  using RefusalLog = std::function<void(const store::QueuedMutation&, const SendError&)>;

  Outbox(std::shared_ptr<MutationSender> api, std::shared_ptr<store::OutboxStore> store,
         RefusalLog on_refused = nullptr, Clock clock = std::chrono::steady_clock::now);

  // Sends the mutation; when the failure is transient, queues it instead and
  // returns Enqueued. When the owner's queue holds a mutation of the same path,
  // this one joins the queue instead (waiting for a drain of the owner under
  // way), a PATCH merged into the newest queued PATCH of the path: its members
  // over the queued ones, the queued "ifUpdatedAt" kept. Then the queue is
  // drained; Applied when the path's mutations were all sent, the refusal thrown
  // when the server refused the joined one. Throws OutboxError.
  MutationOutcome perform_or_enqueue(const std::string& owner_uid, const std::string& method,
                                     const std::string& path, const std::optional<std::string>& body,
                                     const std::optional<std::string>& idempotency_key);

  // Replays the owner's oldest queued mutations (at most 100) in order. A
  // definite refusal moves the record to the refused list and goes on; a
  // transient failure stops the drain, and later drains of the account send
  // nothing until its back-off has passed. Throws OutboxError.
  DrainSummary drain(const std::string& owner_uid);

  // The owner's refused mutations oldest first (at most 100), and their removal.
  // Throw OutboxError.
  std::vector<store::QueuedMutation> refused(const std::string& owner_uid);
  void clear_refused(const std::string& owner_uid);

  // The number of queued mutations of the owner, at most 100. Throws OutboxError.
  std::uint32_t pending_count(const std::string& owner_uid);

 private:
  struct Backoff {
    std::uint32_t failures = 0;
    std::chrono::steady_clock::time_point not_before;
  };

  // The drain, by a caller that holds the owner's place in `draining_`, telling each record
  // refused by its id.
  DrainSummary drain_held(const std::string& owner_uid, std::map<std::string, SendError>* refusals);
  // Whether the owner's back-off still holds its drains.
  bool held_back(const std::string& owner_uid) EXCLUDES(draining_mutex_);
  // Queues `record` behind the owner's mutations of its path, then drains, holding the owner's
  // place in `draining_` throughout; throws the refusal when the server refused it.
  MutationOutcome join_queue(store::QueuedMutation record);
  // The owner's queued mutations, all of them. Throws OutboxError.
  std::vector<store::QueuedMutation> queued(const std::string& owner_uid);

  std::shared_ptr<MutationSender> api_;
  std::shared_ptr<store::OutboxStore> store_;
  RefusalLog on_refused_;
  Clock clock_;
  mivo_base::Mutex draining_mutex_;
  mivo_base::CondVar drain_ended_;                              // an account left `draining_`
  std::set<std::string> draining_ GUARDED_BY(draining_mutex_);  // accounts whose drain is running
  std::map<std::string, Backoff> backoff_
      GUARDED_BY(draining_mutex_);  // accounts whose last drain stopped on a transient failure
};

}  // namespace mivo_sync::engine
