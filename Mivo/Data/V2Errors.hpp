// The request layer's error values: the server's error body, the layer's error with its user
// texts, and the empty answer. Plain values; any thread.
#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>

namespace mivo {

// A server error body; all members optional, other keys ignored.
struct V2ErrorEnvelope {
  std::optional<QString> code, error, message, requestId, scope;
  std::optional<qint64> retryAfterSeconds;

  // `code`, else `error`.
  std::optional<QString> effectiveCode() const { return code ? code : error; }
  // None when the body is not such an object (or a member has the wrong JSON type).
  static std::optional<V2ErrorEnvelope> decode(const QByteArray& body);
};

class V2ProductionAPIError : public std::exception {
 public:
  enum class Case {
    transport,
    invalidMutationMethod,
    http,
    decoding,
    unauthenticated,
    invalidURL,
    invalidResponse,
    serverNotRunning,
  };

  static V2ProductionAPIError transport(int urlErrorCode);
  static V2ProductionAPIError http(int statusCode, std::optional<QString> code,
                                   std::optional<QString> message, std::optional<QString> requestID);
  static V2ProductionAPIError decoding(const QString& underlying);
  static V2ProductionAPIError simple(Case c);

  Case errorCase() const { return case_; }
  int statusCode() const { return status_; }  // http: the status; transport: the URL error code
  const std::optional<QString>& code() const { return code_; }
  const std::optional<QString>& message() const { return message_; }
  const std::optional<QString>& requestID() const { return requestID_; }
  const QString& localizedDescription() const { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  V2ProductionAPIError(Case c, QString description);
  Case case_;
  int status_ = 0;
  std::optional<QString> code_, message_, requestID_;
  QString description_;
  std::string utf8_;
};

// The answer of requests whose body the caller ignores.
struct V2EmptyResponse {};

}  // namespace mivo
