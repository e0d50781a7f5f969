// The JSON envelope of every /v2 answer: RequestIds, the success builders and
// ServerApiError. Builders never fail. Values owned by one request; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server/http.hpp"

namespace mivo_server::envelope {

struct RequestIds {
  std::string request_id;
  std::string correlation_id;

  static RequestIds from_headers(const http::Request& request);
  static RequestIds generate();

  void stamp(nlohmann::json& body) const;
  void apply_headers(http::Response& response) const;

  http::Response data(nlohmann::json value) const;
  http::Response data_status(unsigned status, nlohmann::json value) const;
  http::Response data_mirrored_status(unsigned status, std::string_view key, nlohmann::json value) const;
  http::Response items_paged(std::vector<nlohmann::json> values, std::optional<std::string> cursor) const;
  http::Response array_paged(std::vector<nlohmann::json> values, std::optional<std::string> cursor) const;
  http::Response raw(unsigned status, nlohmann::json value) const;
  http::Response no_content() const;
};

// Status, code, message and the request's ids.
struct ServerApiError {
  unsigned status;
  std::string code;
  std::string message;
  std::string request_id;
  std::string correlation_id;

  ServerApiError(const RequestIds& ids, unsigned status, std::string code, std::string message);
  http::Response to_response() const;
};

// Compact JSON, keys in ascending byte order, with the JSON content type and the id headers.
http::Response json_response(const RequestIds& ids, unsigned status, const nlohmann::json& body);

}  // namespace mivo_server::envelope
