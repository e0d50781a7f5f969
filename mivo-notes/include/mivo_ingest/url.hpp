// Parsing of absolute web links by the WHATWG URL rules, as far as link detection needs them:
// scheme, host (IDNA-mapped, lower-cased, IPv4 and IPv6 recognised) and path segments.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_ingest {

struct WebLink {
  std::string scheme;                      // "http" or "https"
  std::string host;                        // serialised host: ASCII, lower case
  std::vector<std::string> path_segments;  // "." and ".." resolved; "/a/b/" gives {"a", "b", ""}
};

// The link when `text` parses as an absolute URL whose scheme is http or https (in any letter
// case); nothing for other schemes, relative text and parse failures.
std::optional<WebLink> parse_web_link(std::string_view text);

}  // namespace mivo_ingest
