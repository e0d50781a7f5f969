// CloudIdentity: the cloud identity service as the backend layer sees it: the signed-in user
// and their ID token. The cloud backend lies outside this build; NoCloudIdentity stands for an
// identity service that is not configured. Any thread may call.
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "Data/ServiceError.hpp"

namespace mivo {

// An identity-service failure; `code` is the service's error code (17005, 17017 and 17021
// mean the session ended: user disabled, invalid user token, user token expired).
class IdentityError : public ServiceError {
 public:
  IdentityError(int code, const std::string& message) : ServiceError(message), code_(code) {}
  int code() const { return code_; }
  bool sessionEnded() const { return code_ == 17005 || code_ == 17017 || code_ == 17021; }

 private:
  int code_;
};

class CloudIdentity {
 public:
  virtual ~CloudIdentity() = default;
  virtual bool isConfigured() const = 0;
  // The signed-in user's uid, or none.
  virtual std::optional<QString> currentUID() const = 0;
  // The current user's ID token (blocking); throws IdentityError. Empty means none.
  virtual QString idToken(bool forceRefresh) = 0;
};

class NoCloudIdentity : public CloudIdentity {
 public:
  bool isConfigured() const override { return false; }
  std::optional<QString> currentUID() const override { return std::nullopt; }
  QString idToken(bool) override { return {}; }
};

}  // namespace mivo
