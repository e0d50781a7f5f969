/*
 * Looks up an HTTP header by name, ignoring ASCII case; the first match wins, and no match gives
 * an empty optional.
 */
#include "mivo_api/transport.hpp"

#include "mivo_base/ascii.hpp"

namespace mivo_api::transport {
using mivo_base::ascii::iequals;

std::optional<std::string> HttpResponse::header(const std::vector<HttpHeader>& headers,
                                                std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

}  // namespace mivo_api::transport
