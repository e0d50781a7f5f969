// The request layer's error values: the server's error body, the layer's error with its user
// texts, and the empty answer. Plain values; any thread.
#pragma once

#include <QString>
#include <exception>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>

#include "Data/ServiceError.hpp"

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

// Which server a request went to: its texts name the cloud only when it went there.
enum class V2Server { cloud, selfHost };

// The request layer's failure; what() is its localized description.
class V2ProductionAPIError : public ServiceError {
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
    // The answer grew past what its request may receive (mivo_base/answer_budget.hpp); the
    // reply was cut off while it streamed.
    responseTooLarge,
  };

  // `urlErrorCode` is the network layer's error (QNetworkReply::NetworkError); the self-host
  // text says in words what went wrong.
  static V2ProductionAPIError transport(int urlErrorCode, V2Server server = V2Server::cloud);
  static V2ProductionAPIError http(int statusCode, std::optional<QString> code,
                                   std::optional<QString> message, std::optional<QString> requestID,
                                   V2Server server = V2Server::cloud);
  // The body of a 2xx answer could not be read; `underlying` is the reader's failure.
  static V2ProductionAPIError decoding(std::exception_ptr underlying, V2Server server = V2Server::cloud);
  static V2ProductionAPIError simple(Case c, V2Server server = V2Server::cloud);

  Case errorCase() const { return case_; }
  V2Server server() const { return server_; }
  int statusCode() const { return status_; }  // http: the status; transport: the URL error code
  const std::optional<QString>& code() const { return code_; }
  const std::optional<QString>& message() const { return message_; }
  const std::optional<QString>& requestID() const { return requestID_; }
  const QString& localizedDescription() const { return description_; }
  // decoding: the reader's failure; null for the other cases.
  const std::exception_ptr& underlying() const { return underlying_; }
  const char* what() const noexcept override { return utf8_.c_str(); }
  // The failure told as what happened and what to do, without code or request id.
  QString userMessage() const override;

 private:
  V2ProductionAPIError(Case c, QString description, V2Server server);
  Case case_;
  V2Server server_;
  int status_ = 0;
  std::optional<QString> code_, message_, requestID_;
  std::exception_ptr underlying_;
  QString description_;
  std::string utf8_;
};

// The answer of requests whose body the caller ignores.
struct V2EmptyResponse {};

}  // namespace mivo
