// Handlers of the Ask route, the chat session routes and the memory routes,
// with the record bodies and API forms they read and write. Handlers follow
// the Handler contract of routes.hpp (store and model work on the blocking
// pool); the other functions are pure and safe on any thread, except where a
// comment says they call the store (blocking; pool only).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server/ai_chat.hpp"
#include "mivo_server/routes.hpp"

namespace mivo_server::routes::chat {

inline constexpr const char* kSessions = "__mivo_chat_sessions";
inline constexpr const char* kMessagesPrefix = "__mivo_chat_messages:";
inline constexpr const char* kReplays = "__mivo_chat_idempotency";

struct AskRequest {
  std::string message;
  std::vector<ai::ChatTurn> history;  // at most 8
  std::optional<std::string> session_id;
  std::optional<std::string> location;

  static std::variant<AskRequest, envelope::ServerApiError> parse(const envelope::RequestIds& ids,
                                                                  std::string_view body);
};

nlohmann::json message_record(const std::string& session_id, std::uint64_t turn_index,
                              const std::string& role, const std::string& text,
                              const nlohmann::json& source_cards);
nlohmann::json message_dto(const nlohmann::json& record);
nlohmann::json session_dto(const nlohmann::json& record);
nlohmann::json source_bookmark(const nlohmann::json& bookmark);

// The message DTOs of a session (its 500 most recently updated), in turn order. Calls the store.
std::vector<nlohmann::json> read_messages(const SqliteStore& store, const std::string& session_id);

// Starts one detached write-back on the blocking pool when the turn passes the trigger test.
void spawn_memory_write_back(const std::shared_ptr<const AppState>& state, const std::string& url,
                             const std::string& question, const std::string& answer,
                             const std::vector<std::string>& memories);

void ask(const ExchangePtr& ex, Respond respond);
void list_sessions(const ExchangePtr& ex, Respond respond);
void list_messages(const ExchangePtr& ex, Respond respond);

}  // namespace mivo_server::routes::chat

namespace mivo_server::routes::memories {

std::optional<std::string> memory_text(const nlohmann::json& record);
nlohmann::json memory_dto(const nlohmann::json& record);

void list(const ExchangePtr& ex, Respond respond);
void forget_all(const ExchangePtr& ex, Respond respond);
void forget_one(const ExchangePtr& ex, Respond respond);

}  // namespace mivo_server::routes::memories
