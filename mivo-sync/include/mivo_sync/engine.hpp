// The offline outbox: sends an API mutation at once or queues it when the
// server cannot take it now, and replays an account's queue on request.
//
// The outbox reaches the server only through MutationSender (the API client
// implements it) and keeps queued records in one mivo_sync::store::OutboxStore.
// It starts no thread and keeps no timer. Every operation runs on the caller's
// thread and blocks it; any thread may call any operation at the same time.
// Two drains of one account never overlap: the second returns at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Whether a failed replay drops the queued record: only a definite rejection
// of the request itself (400, 404, 409, 410, 422, or the client's own refusal
// of the method, status 0). Everything else, 401 and 403 included, stops the
// drain and keeps the queue.
bool drops_queued_record(const SendError& error);

enum class MutationOutcome { Applied, Enqueued };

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
  static OutboxError store(const store::StoreError& error);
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

  Outbox(std::shared_ptr<MutationSender> api, std::shared_ptr<store::OutboxStore> store);

  // Sends the mutation; when the failure is transient, queues it instead and
  // returns Enqueued. Throws OutboxError.
  MutationOutcome perform_or_enqueue(const std::string& owner_uid, const std::string& method,
                                     const std::string& path, const std::optional<std::string>& body,
                                     const std::optional<std::string>& idempotency_key);

  // Replays the owner's oldest queued mutations (at most 100) in order.
  // Throws OutboxError.
  DrainSummary drain(const std::string& owner_uid);

  // The number of queued mutations of the owner, at most 100. Throws OutboxError.
  std::uint32_t pending_count(const std::string& owner_uid);

 private:
  std::shared_ptr<MutationSender> api_;
  std::shared_ptr<store::OutboxStore> store_;
  std::mutex draining_mutex_;
  std::set<std::string> draining_;  // accounts whose drain is running
};

}  // namespace mivo_sync::engine
