#include "json_record.hpp"

#include <set>

#include "mivo_backup/error.hpp"

namespace mivo_backup::detail {

namespace {

constexpr int MAX_DEPTH = 128;

[[noreturn]] void invalid_type(const nlohmann::json& v, std::string_view field, std::string_view expected) {
  throw BackupError::json("invalid type: " + std::string(v.type_name()) + ", expected " +
                          std::string(expected) + " for field `" + std::string(field) + "`");
}

}  // namespace

nlohmann::json parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  const auto check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        if (depth >= MAX_DEPTH) throw BackupError::json("recursion limit exceeded");
        if (event == Event::object_start) open_objects.emplace_back();
        break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
          throw BackupError::json("duplicate field `" + parsed.get<std::string>() + "`");
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), check);
  } catch (const nlohmann::json::exception& e) {
    throw BackupError::json(e.what());
  }
}

Record::Record(const nlohmann::json& value, std::initializer_list<std::string_view> fields,
               std::string_view name)
    : value_(value), fields_(fields) {
  if (value.is_array()) {
    if (value.size() != fields_.size()) {
      throw BackupError::json("invalid length " + std::to_string(value.size()) + ", expected " +
                              std::string(name) + " with " + std::to_string(fields_.size()) + " elements");
    }
  } else if (!value.is_object()) {
    throw BackupError::json("invalid type: " + std::string(value.type_name()) + ", expected " +
                            std::string(name));
  }
}

const nlohmann::json* Record::optional(std::string_view field) const {
  const nlohmann::json* found = nullptr;
  if (value_.is_array()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == field) found = &value_[i];
    }
  } else {
    const auto it = value_.find(std::string(field));
    if (it != value_.end()) found = &*it;
  }
  return (found != nullptr && !found->is_null()) ? found : nullptr;
}

const nlohmann::json& Record::required(std::string_view field) const {
  if (value_.is_array()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == field) return value_[i];
    }
  } else {
    const auto it = value_.find(std::string(field));
    if (it != value_.end()) return *it;
  }
  throw BackupError::json("missing field `" + std::string(field) + "`");
}

std::uint32_t read_u32(const nlohmann::json& v, std::string_view field) {
  if (!v.is_number_unsigned() && !v.is_number_integer()) invalid_type(v, field, "u32");
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    throw BackupError::json("invalid value: integer `" + v.dump() + "`, expected u32 for field `" +
                            std::string(field) + "`");
  }
  const auto n = v.get<std::uint64_t>();
  if (n > 0xFFFFFFFFull) {
    throw BackupError::json("invalid value: integer `" + std::to_string(n) + "`, expected u32 for field `" +
                            std::string(field) + "`");
  }
  return static_cast<std::uint32_t>(n);
}

std::uint64_t read_u64(const nlohmann::json& v, std::string_view field) {
  if (!v.is_number_integer()) invalid_type(v, field, "u64");
  if (!v.is_number_unsigned()) {
    throw BackupError::json("invalid value: integer `" + v.dump() + "`, expected u64 for field `" +
                            std::string(field) + "`");
  }
  return v.get<std::uint64_t>();
}

std::string read_string(const nlohmann::json& v, std::string_view field) {
  if (!v.is_string()) invalid_type(v, field, "a string");
  return v.get<std::string>();
}

bool read_bool(const nlohmann::json& v, std::string_view field) {
  if (!v.is_boolean()) invalid_type(v, field, "a boolean");
  return v.get<bool>();
}

std::vector<std::string> read_strings(const nlohmann::json& v, std::string_view field) {
  if (!v.is_array()) invalid_type(v, field, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_string(item, field));
  return out;
}

}  // namespace mivo_backup::detail
