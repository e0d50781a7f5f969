// IdentityCloudBridge: the shell's identity service as the data layer's CloudIdentity. The user
// and whether the service is configured are kept as a snapshot taken on the main thread after
// every change of the current user; an ID token asked for on another thread is fetched on the
// main thread while the caller waits (bounded), and one asked for on the main thread is answered
// only when the service has it at hand. Built and destroyed on the main thread; the CloudIdentity
// it hands out may be called from any thread and outlives it (failing every call once closed).
#pragma once

#include <QObject>
#include <memory>

#include "Data/CloudIdentity.hpp"

namespace mivo {

class IdentityService;
struct IdentityCloudBridgeState;
class IdentityCloudTokens;

class IdentityCloudBridge : public QObject {
 public:
  // How long a caller off the main thread waits for a token.
  static constexpr int kTokenWaitMs = 90'000;

  explicit IdentityCloudBridge(IdentityService& identity, QObject* parent = nullptr);
  // Closes the bridge: callers still waiting fail at once.
  ~IdentityCloudBridge() override;

  std::shared_ptr<CloudIdentity> cloudIdentity() const;

 private:
  void refreshSnapshot();

  IdentityService& identity_;
  std::shared_ptr<IdentityCloudBridgeState> state_;
  std::shared_ptr<IdentityCloudTokens> tokens_;
};

}  // namespace mivo
