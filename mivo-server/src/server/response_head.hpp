// The head of an HTTP/1.x answer written straight from a Response into a buffer the connection
// keeps: the status line, the answer's own fields, then Connection and Content-Length as the
// connection decides them. Byte for byte what Beast's serializer writes for the same message after
// keep_alive() and prepare_payload(), without building its field list (an allocation a field).
// Any thread; the buffer is the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "mivo_server/http.hpp"

namespace mivo_server::server::detail {

// Whether an answer of this status carries a body (1xx, 204 and 304 carry none).
bool status_has_body(unsigned status);
// Whether an answer's body goes on the wire: never to a HEAD request, whose answer is the head
// alone (its length field still says what a GET would get), nor for a status without a body.
bool sends_body(bool head_request, unsigned status);

// Appends to `out` the head of `response` for a body of `body_length` bytes: a field named again
// later is written once, where its last value stands; a status without a body gets no
// Content-Length. `version` is 10 or 11; `keep_alive` is what the connection does after the answer.
void write_response_head(const http::Response& response, std::uint64_t body_length, unsigned version,
                         bool keep_alive, std::string& out);

}  // namespace mivo_server::server::detail
