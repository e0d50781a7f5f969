// The on-device analyzer's view of the model manager: switched on, ready, refresh and the ready
// installation (version, selected variant, weights file), all read from the manager's snapshot.
// Until a manager is attached nothing is installed. Main thread.
#pragma once

#include "LocalAI/Runtime/OnDeviceModelSource.hpp"

namespace mivo {

class OfflineModelManager;

class ManagerModelSource final : public OnDeviceModelSource {
 public:
  ManagerModelSource() = default;
  explicit ManagerModelSource(OfflineModelManager& manager) : manager_(&manager) {}
  void attach(OfflineModelManager& manager) { manager_ = &manager; }
  bool isEnabled() const override;
  bool isReady() const override;
  QCoro::Task<void> refresh() override;
  std::optional<OnDeviceInstallation> installation() const override;

 private:
  OfflineModelManager* manager_ = nullptr;
};

}  // namespace mivo
