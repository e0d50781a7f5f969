// The offline outbox's sender, backed by the API client: every queued or immediate
// mutation goes out through MivoApiClient::send_mutation. Thread-safe like the client.
#pragma once

#include <memory>

#include "mivo_api/client.hpp"
#include "mivo_sync/engine.hpp"

namespace mivo_api::client {

// The outbox's view of an API error, field for field.
mivo_sync::engine::SendError to_send_error(const ApiError& error);

class OutboxSender final : public mivo_sync::engine::MutationSender {
 public:
  explicit OutboxSender(std::shared_ptr<MivoApiClient> client) : client_(std::move(client)) {}

  std::optional<mivo_sync::engine::SendError> send_mutation(
      std::string_view method, std::string_view path, const std::optional<std::vector<std::uint8_t>>& body,
      std::string_view idempotency_key, std::string_view correlation_id) override;

 private:
  std::shared_ptr<MivoApiClient> client_;
};

}  // namespace mivo_api::client
