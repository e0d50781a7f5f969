// CloudIdentity: the cloud identity service as the backend layer sees it: the signed-in user
// and their ID token. NoCloudIdentity stands for an identity service that is not configured;
// SwitchableCloudIdentity is what the data layer holds, handing each call to the identity the
// shell installs once it exists. Any thread may call.
#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Data/ServiceError.hpp"
#include "mivo_base/mutex.hpp"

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
  // At quit: calls waiting for a token, and later ones, fail at once.
  virtual void close() {}
};

class NoCloudIdentity : public CloudIdentity {
 public:
  bool isConfigured() const override { return false; }
  std::optional<QString> currentUID() const override { return std::nullopt; }
  QString idToken(bool) override { return {}; }
};

class SwitchableCloudIdentity : public CloudIdentity {
 public:
  // Later calls go to `target`; none puts back an identity that is not configured. A call
  // already running finishes on the identity it started with.
  void install(std::shared_ptr<CloudIdentity> target) {
    mivo_base::MutexLock lock(mutex_);
    target_ = target ? std::move(target) : std::make_shared<NoCloudIdentity>();
  }
  bool isConfigured() const override { return current()->isConfigured(); }
  std::optional<QString> currentUID() const override { return current()->currentUID(); }
  QString idToken(bool forceRefresh) override { return current()->idToken(forceRefresh); }
  void close() override {
    std::shared_ptr<CloudIdentity> closing;
    {
      mivo_base::MutexLock lock(mutex_);
      closing = std::exchange(target_, std::make_shared<NoCloudIdentity>());
    }
    closing->close();
  }

 private:
  std::shared_ptr<CloudIdentity> current() const {
    mivo_base::MutexLock lock(mutex_);
    return target_;
  }
  mutable mivo_base::Mutex mutex_;
  std::shared_ptr<CloudIdentity> target_ GUARDED_BY(mutex_) = std::make_shared<NoCloudIdentity>();
};

}  // namespace mivo
