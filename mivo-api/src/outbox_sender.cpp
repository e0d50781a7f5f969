#include "mivo_api/outbox_sender.hpp"

namespace mivo_api::client {

mivo_sync::engine::SendError to_send_error(const ApiError& error) {
  using Kind = mivo_sync::engine::SendError::Kind;
  mivo_sync::engine::SendError out;
  switch (error.kind()) {
    case ApiError::Kind::Transport:
      out.kind = Kind::Transport;
      break;
    case ApiError::Kind::Auth:
      out.kind = Kind::Auth;
      break;
    case ApiError::Kind::Http:
      out.kind = Kind::Http;
      break;
    case ApiError::Kind::Decode:
      out.kind = Kind::Decode;
      break;
  }
  out.status = error.status();
  out.message = error.message();
  return out;
}

std::optional<mivo_sync::engine::SendError> OutboxSender::send_mutation(
    std::string_view method, std::string_view path, const std::optional<std::vector<std::uint8_t>>& body,
    std::string_view idempotency_key, std::string_view correlation_id) {
  std::optional<std::string> text;
  if (body) text.emplace(body->begin(), body->end());
  auto result = client_->send_mutation(method, path, std::move(text), idempotency_key, correlation_id);
  if (result) return std::nullopt;
  return to_send_error(result.error());
}

}  // namespace mivo_api::client
