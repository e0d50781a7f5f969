// The bookmark service's own failures, and the short diagnostic codes by which it names any
// failure in its log lines ("http_503_busy", "v2_transport_-1009", "missing_items.Index 1.id").
// Every error type the service meets has a fixed name here, so log lines stay stable across
// builds and compilers. Pure functions; any thread.
#pragma once

#include <QString>
#include <exception>
#include <string>
#include <utility>

#include "Data/ServiceError.hpp"

namespace mivo {

class BookmarkServiceError : public ServiceError {
 public:
  enum class Case { invalidResponse, notAuthenticated };
  explicit BookmarkServiceError(Case c) : case_(c) {}
  Case errorCase() const { return case_; }
  // What views show: "Invalid response from server" or "Not signed in".
  QString errorDescription() const { return QString::fromLatin1(what()); }
  const char* what() const noexcept override;
  bool operator==(const BookmarkServiceError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

// The diagnostic code of any failure (see the file comment).
QString diagnosticCode(const std::exception_ptr& error);
// The code of a decoding failure; the type name of anything else.
QString diagnosticCodeForDecodingError(const std::exception_ptr& error);
// The fixed name of the error's type, "Module.Type" ("Mivo.BookmarkServiceError").
QString errorTypeName(const std::exception_ptr& error);
// The error's domain (its type name) and numeric code (its case, 0 for errors without cases).
std::pair<QString, long> errorDomainAndCode(const std::exception_ptr& error);
// The user-facing description of any failure.
QString localizedDescription(const std::exception_ptr& error);
// Whether the failure says that the server could not be reached (no answer at all).
bool isTransportFailure(const std::exception_ptr& error);

}  // namespace mivo
