#include "mivo_safari_extension/save_queue.hpp"

#include <nlohmann/json.hpp>

namespace mivo_safari_extension {

std::optional<SaveQueue> decode_queue(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  SaveQueue queue;
  queue.reserve(value.size());
  for (const nlohmann::json& element : value) {
    if (!element.is_object()) return std::nullopt;
    SaveEntry entry;
    for (const auto& [key, text] : element.items()) {
      if (!text.is_string()) return std::nullopt;
      entry.emplace(key, text.get<std::string>());
    }
    queue.push_back(std::move(entry));
  }
  return queue;
}

nlohmann::json encode_queue(const SaveQueue& queue) {
  nlohmann::json list = nlohmann::json::array();
  for (const SaveEntry& entry : queue) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, text] : entry) object[key] = text;
    list.push_back(std::move(object));
  }
  return list;
}

}  // namespace mivo_safari_extension
