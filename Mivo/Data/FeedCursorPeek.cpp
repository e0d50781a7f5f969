#include "Data/FeedCursorPeek.hpp"

#include <cstring>

namespace mivo {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Just past the closing quote of the string whose opening quote is at `open`; kNone when it does
// not end. A quote ends it unless an odd run of backslashes comes before it.
std::size_t stringEnd(std::string_view text, std::size_t open) {
  std::size_t from = open + 1;
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '"', text.size() - from);
    if (hit == nullptr) return kNone;
    const auto quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t slashes = 0;
    while (quote - slashes > open + 1 && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
  return kNone;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

PagePeek peekPage(std::string_view body) {
  PagePeek found;
  int depth = 0;
  bool topIsObject = false;
  // The top-level member whose value is open at depth 2.
  enum class Member { other, paging, data } open = Member::other;
  bool keyNext = false;  // in an object looked at, the next string is a member's name
  std::string_view key;  // the name of the member being read there
  std::size_t entries = 0;
  bool entryOpen = false;  // an entry of "data" began after the last comma
  const auto named = [&] { return (depth == 1 && topIsObject) || (depth == 2 && open == Member::paging); };
  for (std::size_t at = 0; at < body.size(); ++at) {
    const char c = body[at];
    if (depth == 2 && open == Member::data && !entryOpen && c != ',' && c != ']' && !isBlank(c)) {
      ++entries;
      entryOpen = true;
    }
    switch (c) {
      case '"': {
        const std::size_t end = stringEnd(body, at);
        if (end == kNone) return {};
        const std::string_view text = body.substr(at + 1, end - at - 2);
        if (named()) {
          if (keyNext) {
            key = text;
            keyNext = false;
          } else if (depth == 2 && key == "nextCursor" && text.find('\\') == std::string_view::npos) {
            found.nextCursor = std::string(text);
          }
        }
        at = end - 1;
        break;
      }
      case '{':
      case '[':
        if (depth == 0 && c == '{') topIsObject = true;
        if (depth == 1 && topIsObject && !keyNext) {
          open = c == '{' && key == "paging" ? Member::paging
                 : c == '[' && key == "data" ? Member::data
                                             : Member::other;
        }
        ++depth;
        if (c == '{' && named()) keyNext = true;
        break;
      case '}':
      case ']':
        --depth;
        if (depth < 0) return {};
        if (depth == 1) {
          if (open == Member::data) found.items = entries;
          open = Member::other;
        }
        if (depth == 0) return topIsObject ? found : PagePeek{};
        break;
      case ',':
        if (named()) keyNext = true;
        if (depth == 2 && open == Member::data) entryOpen = false;
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace mivo
