// The host's HTTP transport and token source, as the API client sees them.
// Implementations must accept calls from several threads at once: the client calls
// them from its callers' threads and from its background refresh threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_api/expected.hpp"

namespace mivo_api::transport {

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;  // in order, duplicates allowed
  std::optional<std::string> body;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  std::vector<HttpHeader> headers;

  // Value of the first header named `name`, compared ignoring ASCII case.
  static std::optional<std::string> header(const std::vector<HttpHeader>& headers, std::string_view name);
  std::optional<std::string> header(std::string_view name) const { return header(headers, name); }
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Performs the request and returns whatever response arrived, whatever its status;
  // fails with a readable text only when no HTTP response was obtained.
  virtual Expected<HttpResponse, std::string> execute(const HttpRequest& request) = 0;
};

struct FreshToken {
  std::string token;
  std::uint64_t expires_at_epoch_secs = 0;
};

class TokenProvider {
 public:
  virtual ~TokenProvider() = default;
  virtual Expected<FreshToken, std::string> fresh_token() = 0;
};

}  // namespace mivo_api::transport
