#include "mivo_server_store/json_depth.hpp"

#include <limits>

namespace mivo_server_store::json_depth {

Shape shape(std::string_view text, std::size_t max_depth, std::size_t max_values) noexcept {
  std::size_t depth = 0;
  std::size_t values = 0;
  bool in_string = false;
  bool escaped = false;
  bool after_comma = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    const bool counted = after_comma;  // a value opening here was counted by its comma
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') after_comma = false;
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return Shape::TooDeep;
        if (!counted && ++values > max_values) return Shape::TooManyValues;
        break;
      case ',':
        if (++values > max_values) return Shape::TooManyValues;
        after_comma = true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return Shape::Fits;
}

bool nests_deeper_than(std::string_view text, std::size_t limit) noexcept {
  return shape(text, limit, std::numeric_limits<std::size_t>::max()) == Shape::TooDeep;
}

nlohmann::json parse_bounded(std::string_view text, std::size_t limit) {
  if (!nests_deeper_than(text, limit)) return nlohmann::json::parse(text);
  using Event = nlohmann::json::parse_event_t;
  // The parser builds the tree without recursion; each container closing below the bound is
  // dropped as soon as it is complete, so the deep part never reaches a recursive walk.
  const auto cut = [limit](int depth, Event event, nlohmann::json& parsed) {
    if ((event == Event::object_end || event == Event::array_end) && static_cast<std::size_t>(depth) >= limit)
      parsed = nullptr;
    return true;
  };
  return nlohmann::json::parse(text, cut);
}

}  // namespace mivo_server_store::json_depth
