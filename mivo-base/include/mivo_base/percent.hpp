// Percent-encoding of URL components. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mivo_base::percent {

// What a '+' means to the decoder: itself (paths), or a space (form-encoded queries).
enum class Plus { literal, space };

// Every byte except A-Z a-z 0-9 - . _ ~ as %XX with upper-case digits (a space is %20).
std::string encode(std::string_view text);

// %XX escapes (digits of either case) become their byte; an escape that is cut short or has a
// non-digit stays as typed.
std::string decode(std::string_view text, Plus plus = Plus::literal);

}  // namespace mivo_base::percent
