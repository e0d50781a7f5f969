// The JSON envelope of every /v2 answer: RequestIds, the success builders and
// ServerApiError. Builders never fail. Values owned by one request; any thread.
//
// Errors, layer by layer (server main -> serve -> router -> routes -> store):
// - A failure the caller cannot handle on the spot is thrown, and every thrown
//   type derives from std::exception with what() as the text people see:
//   ServerStoreError (store library), StoreServiceError (store service),
//   BackupError, ModelError/TokenizerError/DownloadError (embeddings), AiError,
//   OptionsError, ConfigError, TlsError and ServeError (start-up).
// - A failure the caller is expected to handle is returned as a value
//   (std::variant<T, E> or std::optional<E>); such error types and the
//   functions returning them are [[nodiscard]].
// - Routes never throw: a handler answers every failure with a ServerApiError
//   response; store_call maps StoreServiceError through from_store and any
//   other failed pool task to 500 "storage_failure".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server/http.hpp"
#include "mivo_server_store/clock.hpp"

namespace mivo_server::envelope {

struct RequestIds {
  std::string request_id;
  std::string correlation_id;
  // The server's clock, which the Date header reads (the system clock when none is set).
  std::shared_ptr<const mivo_server_store::time::Clock> clock = nullptr;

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
  // data() and array_paged() of values already serialised as compact JSON, spliced in unparsed; the
  // body is byte for byte what the parsed forms give.
  http::Response data_text(std::string_view value) const;
  http::Response array_paged_texts(const std::vector<std::string>& values,
                                   const std::optional<std::string>& cursor) const;
  // array_paged_texts() written in place: array_paged_open() starts the body up to its first item,
  // the caller appends the items (compact JSON, comma separated), array_paged_close() ends it.
  std::string array_paged_open() const;
  http::Response array_paged_close(std::string body, const std::optional<std::string>& cursor) const;
  // items_paged() of items already serialised as compact JSON, spliced in as array_paged_texts does.
  http::Response items_paged_texts(const std::vector<std::string>& items,
                                   const std::optional<std::string>& cursor) const;
  http::Response no_content() const;
};

// Status, code, message and the request's ids.
struct [[nodiscard]] ServerApiError {
  unsigned status;
  std::string code;
  std::string message;
  std::string request_id;
  std::string correlation_id;
  std::shared_ptr<const mivo_server_store::time::Clock> clock;  // the request's

  ServerApiError(const RequestIds& ids, unsigned status, std::string code, std::string message);
  http::Response to_response() const;
};

// Compact JSON, keys in ascending byte order, with the JSON content type and the id headers.
http::Response json_response(const RequestIds& ids, unsigned status, const nlohmann::json& body);

}  // namespace mivo_server::envelope
