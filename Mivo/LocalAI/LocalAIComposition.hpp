// LocalAIComposition: the Local AI area, built by the composition root in two turns. The first,
// ahead of the area's place (the self-host server's bridge and Ask take the providers): the LM
// Studio client, the agent service, the on-device model and its files, the companion provider
// over them, the settings and the loopback bridge the self-host launch uses. The second, in the
// area's place: the phone companion's generation over the saves and the background AI service
// with its lifecycle steps (LocalAICompanionComposition). Main thread; outlives the self-host
// services that hold the bridge.
#pragma once

#include <QObject>
#include <memory>

#include "LocalAI/LocalAIParts.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

class QQmlEngine;

namespace mivo {

class LocalAICompanionComposition;
struct LocalAICompanionContext;
class MivoBackgroundAIService;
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

class LocalAIComposition : public QObject {
  Q_OBJECT
 public:
  explicit LocalAIComposition(UserDefaults& defaults, QObject* parent = nullptr);
  ~LocalAIComposition() override;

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
  // The services above, for the phone companion's composition.
  LocalAIParts parts();

  // The area's second turn: the phone companion's generation over the local cache of saves and
  // the background AI access, with their launch, activation and termination steps.
  using CompanionContext = LocalAICompanionContext;  // LocalAI/Companion/LocalAICompanionComposition.hpp
  void composeCompanion(CompanionContext context);
  // Built by composeCompanion.
  LocalAICompanionComposition& phoneCompanion() { return *phoneCompanion_; }
  MivoBackgroundAIService& backgroundAI();

  // Hands the engine the instances behind this area's QML singletons (the settings pane, the
  // on-device model's status).
  void exposeTo(QQmlEngine& engine);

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
  UserDefaults& defaults_;
  // Last: it goes first, leaving the settings without the background AI it set there.
  std::unique_ptr<LocalAICompanionComposition> phoneCompanion_;
};

}  // namespace mivo
