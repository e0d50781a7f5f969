#include "mivo_safari_extension/handler.hpp"

#include "mivo_safari_extension/app_group_store.hpp"

namespace mivo_safari_extension {

namespace {

const nlohmann::json* field(const std::optional<nlohmann::json>& message, std::string_view key) {
  if (!message || !message->is_object()) return nullptr;
  const auto found = message->find(key);
  return found == message->end() ? nullptr : &*found;
}

std::string text_field(const std::optional<nlohmann::json>& message, std::string_view key) {
  const nlohmann::json* value = field(message, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

nlohmann::json status(std::string_view text) { return {{"status", text}}; }

nlohmann::json error(std::string_view text) { return {{"status", "error"}, {"message", text}}; }

}  // namespace

nlohmann::json handle_message(const std::optional<nlohmann::json>& message, const AppendToQueue& append) {
  const std::string action = text_field(message, "action");
  if (action == "saveURL") {
    SaveEntry entry{{"url", text_field(message, "url")}, {"title", text_field(message, "title")}};
    if (entry["url"].empty()) return error(kNoURLMessage);
    if (!append(entry)) return error(kQueueUnavailableMessage);
    return status("saved");
  }
  if (action == "getStatus") return status("active");
  return status("unknown");
}

std::string_view loggable_action(const std::optional<nlohmann::json>& message) {
  if (!message || !message->is_object()) return "no message";
  const nlohmann::json* action = field(message, "action");
  if (!action) return "no action";
  if (*action == "saveURL") return "saveURL";
  if (*action == "getStatus") return "getStatus";
  return "unknown action";
}

bool append_to_app_group(const std::filesystem::path& folder, const SaveEntry& entry) {
  const std::unique_ptr<AppGroupStore> store = AppGroupStore::open(folder);
  if (!store) return false;
  try {
    store->update([&entry](AppGroupStore::Transaction& stored) {
      SaveQueue queue = stored.queue(kSafariSavesKey).value_or(SaveQueue{});
      queue.push_back(entry);
      stored.set_queue(kSafariSavesKey, queue);
    });
  } catch (const StoreError&) {
    return false;
  }
  return true;
}

}  // namespace mivo_safari_extension
