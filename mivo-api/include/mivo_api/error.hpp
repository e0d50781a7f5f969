// The error of every API-client operation. Plain value type.
#pragma once

#include <cstdint>
#include <string>

namespace mivo_api::error {

class ApiError {
 public:
  enum class Kind { Transport, Auth, Http, Decode };

  static ApiError transport(std::string message) { return {Kind::Transport, std::move(message), 0}; }
  static ApiError auth(std::string message) { return {Kind::Auth, std::move(message), 0}; }
  // `body` is the response body as text; the display text shows the status only.
  static ApiError http(std::uint16_t status, std::string body) {
    return {Kind::Http, std::move(body), status};
  }
  static ApiError decode(std::string message) { return {Kind::Decode, std::move(message), 0}; }

  ApiError() = default;

  Kind kind() const { return kind_; }
  // The message of Transport, Auth and Decode; the body text of Http.
  const std::string& message() const { return message_; }
  const std::string& body() const { return message_; }
  std::uint16_t status() const { return status_; }

  // "transport: ...", "auth: ...", "http 503", "decode: ...".
  std::string display() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  ApiError(Kind kind, std::string message, std::uint16_t status)
      : kind_(kind), message_(std::move(message)), status_(status) {}

  Kind kind_ = Kind::Transport;
  std::string message_;
  std::uint16_t status_ = 0;
};

}  // namespace mivo_api::error
