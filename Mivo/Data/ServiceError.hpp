// The application's error types at the service boundary. Every service's failure derives from
// ServiceError, whose userMessage() is the text a view shows; a view or view model that presents a
// caught error catches ServiceError first and keeps a std::exception fallback. Work that stopped
// because it was cancelled (or its owner went away) derives from Cancelled instead: it is no
// failure and is never shown as one. Plain values; any thread.
#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace mivo {

class ServiceError : public std::runtime_error {
 public:
  explicit ServiceError(const QString& message) : std::runtime_error(message.toStdString()) {}
  explicit ServiceError(const std::string& message) : std::runtime_error(message) {}
  explicit ServiceError(const char* message) : std::runtime_error(message) {}

  ~ServiceError() override = default;
  ServiceError(const ServiceError&) = default;
  ServiceError& operator=(const ServiceError&) = default;
  ServiceError(ServiceError&&) = default;
  ServiceError& operator=(ServiceError&&) = default;

  // The user-facing message; what() unless the error words it for views itself.
  virtual QString userMessage() const { return QString::fromUtf8(what()); }

 protected:
  // For errors that compose their text themselves and override what().
  ServiceError() : std::runtime_error(std::string()) {}
};

class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "The operation was cancelled."; }
};

}  // namespace mivo
