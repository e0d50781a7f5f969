// Schema-driven strict reader behind the typed response decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mivo_api/expected.hpp"

namespace mivo_api::json::detail {

enum class Kind : std::uint8_t { Text, Bool, Number, Record, TextArray, RecordArray, AnyArray, AnyObject };
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

struct Schema;

struct Field {
  std::string_view key;
  Kind kind;
  Presence presence;
  const Schema* record = nullptr;  // for Record and RecordArray
};

// Named keys in the order missing keys are reported.
struct Schema {
  std::string_view name;
  std::span<const Field> fields;
};

// Reads `body` as one object of `root`: named keys once each, with their kinds and
// presence, unnamed keys kept (last value wins). On success every named key that was
// given is in the tree with a value of its kind (null only for optional keys).
Expected<nlohmann::json, std::string> parse_strict(std::string_view body, const Schema& root);

}  // namespace mivo_api::json::detail
