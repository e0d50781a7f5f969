#include "response_head.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo_server::server::detail {
namespace {

TEST(ResponseHead, WritesTheStatusLineFieldsAndFramingTheConnectionDecides) {
  struct Case {
    const char* name;
    unsigned status;
    std::vector<http::Header> headers;
    std::uint64_t body_length;
    unsigned version;
    bool keep_alive;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"kept alive",
       200,
       {{"content-type", "application/json"}, {"x-request-id", "r1"}},
       5,
       11,
       true,
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nx-request-id: r1\r\nContent-Length: 5\r\n\r\n"},
      {"closing",
       404,
       {},
       0,
       11,
       false,
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"no body for 204", 204, {{"date", "d"}}, 0, 11, true, "HTTP/1.1 204 No Content\r\ndate: d\r\n\r\n"},
      {"no body for 304", 304, {}, 0, 11, false, "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n"},
      {"HTTP/1.0 kept alive",
       200,
       {},
       2,
       10,
       true,
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\n"},
      {"HTTP/1.0 closing",
       503,
       {{"retry-after", "5"}},
       3,
       10,
       false,
       "HTTP/1.0 503 Service Unavailable\r\nretry-after: 5\r\nContent-Length: 3\r\n\r\n"},
      {"a field set again stands once, where its last value is",
       200,
       {{"a", "1"}, {"b", "2"}, {"A", "3"}},
       0,
       11,
       true,
       "HTTP/1.1 200 OK\r\nb: 2\r\nA: 3\r\nContent-Length: 0\r\n\r\n"},
      {"framing fields are the connection's",
       200,
       {{"content-length", "99"}, {"Connection", "close"}, {"transfer-encoding", "chunked"}, {"x", "y"}},
       7,
       11,
       true,
       "HTTP/1.1 200 OK\r\nx: y\r\nContent-Length: 7\r\n\r\n"},
      {"a large body's length",
       206,
       {},
       5000000000ULL,
       11,
       true,
       "HTTP/1.1 206 Partial Content\r\nContent-Length: 5000000000\r\n\r\n"},
  };
  for (const auto& c : cases) {
    http::Response r;
    r.status = c.status;
    r.headers = c.headers;
    std::string out = "kept";  // appended to, as the connection's buffer is
    write_response_head(r, c.body_length, c.version, c.keep_alive, out);
    EXPECT_EQ(out, "kept" + c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mivo_server::server::detail
