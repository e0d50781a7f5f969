// FeedCursorPeek: what a list page's raw body says of the page after it, read without decoding
// the page: one pass that skips the items' strings and nesting, counts the entries of the
// top-level "data" array and reads the cursor in the top-level "paging" object. It is a guess
// for sending the next request early: the page's decode stays the word on the page, and a body
// this does not read plainly gives nothing.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mivo {

struct PagePeek {
  // The string value of "nextCursor" in the top-level "paging" object; none when it is null,
  // absent, no string or holds an escape.
  std::optional<std::string> nextCursor;
  // How many entries the top-level "data" array holds; none when there is no such array.
  std::optional<std::size_t> items;
};

// Both none when `body` is no well-nested object.
PagePeek peekPage(std::string_view body);

}  // namespace mivo
