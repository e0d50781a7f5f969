// The Local AI area, built once by the composition root: the LM Studio client, the agent
// service, the on-device model, the companion provider over them and the loopback bridge the
// self-host launch uses. Main thread; outlives the self-host services that hold the bridge.
#pragma once

#include <QObject>
#include <memory>

#include "LocalAI/SystemLocalCLIService.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {

class UserDefaults;
class LMStudioService;
class LocalCLIService;
class OnDeviceModel;
class LocalAICompanion;
class LocalAISettingsModel;
class OfflineModelManager;
class OnDeviceRuntime;
class ManagerModelSource;
class OnDeviceModelStatus;

class LocalAIServices : public QObject {
  Q_OBJECT
 public:
  explicit LocalAIServices(UserDefaults& defaults, QObject* parent = nullptr);
  ~LocalAIServices() override;

  LMStudioService& lmStudio() { return *lmStudio_; }
  LocalCLIService& localCLI() { return *localCLI_; }
  SystemLocalCLIService& systemLocalCLI() { return *localCLI_; }
  OnDeviceModel& onDevice() { return *onDevice_; }
  LocalAICompanion& companion() { return *companion_; }
  LocalAISettingsModel& settings() { return *settings_; }
  // The downloadable on-device model's files and their main-thread status.
  OfflineModelManager& models() { return *models_; }
  OnDeviceModelStatus& modelStatus() { return *modelStatus_; }
  // The bridge for the self-host services to own; one per application run.
  std::unique_ptr<SelfHostLocalAIBridge> makeBridge();

 private:
  std::unique_ptr<LMStudioService> lmStudio_;
  std::unique_ptr<SystemLocalCLIService> localCLI_;
  // The on-device model: llama.cpp over the manager's installed weights.
  std::unique_ptr<OnDeviceRuntime> onDeviceRuntime_;
  std::unique_ptr<ManagerModelSource> onDeviceSource_;
  std::unique_ptr<OnDeviceModel> onDevice_;
  std::unique_ptr<LocalAICompanion> companion_;
  std::unique_ptr<LocalAISettingsModel> settings_;
  std::unique_ptr<OfflineModelManager> models_;
  std::unique_ptr<OnDeviceModelStatus> modelStatus_;
};

}  // namespace mivo
