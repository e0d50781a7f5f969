/*
 * Converts save queues between JSON and lists of text fields, and makes and reads the key that
 * identifies a save. Decoding is all or nothing: one element of the wrong shape rejects the whole
 * list, so a caller can tell an unreadable queue from an empty one. What decoding accepts,
 * encoding turns back into the same JSON.
 */
#include "mivo_safari_extension/save_queue.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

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

std::string new_request_key() {
  std::random_device source;
  std::array<std::uint8_t, 16> bits{};
  for (std::size_t i = 0; i < bits.size(); i += 4) {
    const std::uint32_t word = source();
    // Splits the word lowest byte first: 0x11223344 gives 0x44, 0x33, 0x22, 0x11.
    for (std::size_t b = 0; b < 4; ++b) bits[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  // Only the high half is replaced, so 0xff becomes 0x4f.
  bits[6] = static_cast<std::uint8_t>((bits[6] & 0x0f) | 0x40);  // version 4
  bits[8] = static_cast<std::uint8_t>((bits[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string key;
  key.reserve(36);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) key += '-';
    key += kDigits[bits[i] >> 4];
    key += kDigits[bits[i] & 0x0f];
  }
  return key;
}

// The result points into the entry, which must outlive it. A missing or unusable key gives an
// empty view.
std::string_view request_key(const SaveEntry& entry) {
  const auto found = entry.find(kRequestKeyField);
  if (found == entry.end()) return {};
  const std::string& key = found->second;
  if (key.empty() || key.size() > 64) return {};
  for (const char c : key) {
    const bool usable =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!usable) return {};
  }
  return key;
}

nlohmann::json encode_queue(const SaveQueue& queue) {
  // Starts as an array so that an empty queue encodes as [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const SaveEntry& entry : queue) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, text] : entry) object[key] = text;
    list.push_back(std::move(object));
  }
  return list;
}

}  // namespace mivo_safari_extension
