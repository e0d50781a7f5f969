#include "mivo_server_store/json_depth.hpp"

namespace mivo_server_store::json_depth {

bool nests_deeper_than(std::string_view text, std::size_t limit) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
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
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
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
