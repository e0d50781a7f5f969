// The failures of an external lookup: a needed key not set or a lookup not recognised
// (unconfigured), a provider answer outside 2xx (upstream), an answer or address that cannot be
// read or formed (malformed), an answer past its request's byte cap (tooLarge), and a provider that could not
// be reached (transport). Each carries the text callers show. Plain values; any thread.
#pragma once

#include <QString>
#include <stdexcept>

#include "Data/ServiceError.hpp"

namespace mivo {

class ExternalMetadataFailure : public ServiceError {
 public:
  enum class Case { unconfigured, upstream, malformed, tooLarge };

  static ExternalMetadataFailure unconfigured(const QString& subject);
  // Keeps the status and the body as received; the description shows 200 characters of it.
  static ExternalMetadataFailure upstream(int status, const QString& body);
  static ExternalMetadataFailure malformed();
  static ExternalMetadataFailure tooLarge();

  Case kind() const { return kind_; }
  const QString& subject() const { return subject_; }
  int status() const { return status_; }
  const QString& body() const { return body_; }
  QString description() const { return QString::fromStdString(what()); }
  // The description without any of the provider's body: what is logged at the default level.
  QString redactedDescription() const;

 private:
  ExternalMetadataFailure(Case kind, QString subject, int status, QString body, const QString& text);
  Case kind_;
  QString subject_;
  int status_;
  QString body_;
};

// The provider could not be reached (refused, timed out, TLS failure). `code` is the
// QNetworkReply error code. The description never holds the request's address.
class ExternalTransportError : public ServiceError {
 public:
  explicit ExternalTransportError(int code);
  int code() const { return code_; }
  QString description() const { return QString::fromStdString(what()); }

 private:
  int code_;
};

// The readable text of any failure an external lookup or search can end with.
QString externalFailureDescription(const std::exception& error);

}  // namespace mivo
