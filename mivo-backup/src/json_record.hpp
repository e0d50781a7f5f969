// Strict reading of the engine's JSON records: one value, no duplicate keys, bounded depth,
// required fields present, integers within their width. Every fault is BackupError::json.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_backup::detail {

nlohmann::json parse_strict(std::string_view text);

// The fields of one record, given as an object (any key order, unknown keys skipped) or as an
// array of the values in declaration order.
class Record {
 public:
  Record(const nlohmann::json& value, std::initializer_list<std::string_view> fields, std::string_view name);

  // Required field; "missing field `x`" when absent.
  const nlohmann::json& required(std::string_view field) const;
  // Optional field; nullptr when absent or null.
  const nlohmann::json* optional(std::string_view field) const;

 private:
  const nlohmann::json& value_;
  std::vector<std::string_view> fields_;
};

std::uint32_t read_u32(const nlohmann::json& v, std::string_view field);
std::uint64_t read_u64(const nlohmann::json& v, std::string_view field);
std::string read_string(const nlohmann::json& v, std::string_view field);
bool read_bool(const nlohmann::json& v, std::string_view field);
std::vector<std::string> read_strings(const nlohmann::json& v, std::string_view field);

}  // namespace mivo_backup::detail
