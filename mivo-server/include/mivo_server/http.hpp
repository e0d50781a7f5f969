// The request and response values that the router, the middleware and the
// handlers work on. The serving layer (HTTP/1.1 and HTTP/2) fills a Request
// and writes a Response; nothing here depends on the network libraries.
// Plain values; a Request is owned by one exchange at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_server/ip.hpp"

namespace mivo_server::http {

struct Header {
  std::string name;  // lower-case
  std::string value;
};

// Takes a request body as it arrives, for routes that stream their body
// instead of receiving it whole. The connection calls write() on its own
// thread, in order, and hands the request to the router after the last byte.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body; false when the sink wants no more of them
  // (the connection then stops reading and answers at once).
  virtual bool write(const char* data, std::size_t size) = 0;
  // Where the connection may receive the next bytes in place, handing them over
  // with commit() instead of write(); empty when the sink has no such room.
  virtual std::span<char> room() { return {}; }
  // The first `size` bytes of room() are the body's next bytes; as write().
  virtual bool commit(std::size_t size) { return size == 0; }
};

// Gives a response body piece by piece, for answers too large to hold whole
// (a stored file). The connection reads it on its own thread, in order, once.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The body's length in bytes, known before the first read.
  virtual std::uint64_t size() const = 0;
  // Fills up to `size` next bytes of `out`; the count, 0 at the end. Throws on a
  // failed read (the connection then ends, as the status is already sent).
  virtual std::size_t read(char* out, std::size_t size) = 0;
};

// What the connection a request came on is told about it; any thread.
class ConnectionNotes {
 public:
  virtual ~ConnectionNotes() = default;
  // The request carried a valid token: the connection is a client's, not a stranger's.
  virtual void authenticated() = 0;
};

struct Request {
  std::string method;
  std::string path;                      // the path part of the target, still percent-encoded
  std::string query;                     // the text after '?', without it
  std::optional<std::string> authority;  // HTTP/2 :authority or an absolute-form target
  std::vector<Header> headers;
  std::string body;
  std::optional<std::uint64_t> declared_length;
  bool body_too_large = false;  // the body exceeded the route's limit and was not read
  std::optional<IpAddr> peer;
  std::shared_ptr<BodySink> sink;               // set instead of `body` on streaming routes
  std::shared_ptr<ConnectionNotes> connection;  // absent for requests made in process

  // The first header of that (lower-case) name.
  const std::string* header(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  std::vector<Header> headers;
  std::string body;
  std::shared_ptr<BodySource> source;  // set instead of `body` for a streamed answer

  // The length of the body, whole or streamed.
  std::uint64_t body_size() const { return source ? source->size() : body.size(); }
  void set_header(std::string name, std::string value);
  const std::string* header(std::string_view name) const;
};

// The plain-text answer for a body over the route's limit.
Response payload_too_large();

// Splits "path?query" into its two parts.
void split_target(std::string_view target, std::string& path, std::string& query);
// Percent-decodes; '+' becomes a space when `form` is set. Invalid escapes stay as typed.
std::string percent_decode(std::string_view s, bool form);

}  // namespace mivo_server::http
