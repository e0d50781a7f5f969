// LocalAIParts: the services of the Local AI area's first turn (LocalAIComposition) that the phone
// companion's composition is built over. References; the composition owns them and outlives the
// companion. Main thread.
#pragma once

namespace mivo {

class LMStudioService;
class SystemLocalCLIService;
class OnDeviceModel;
class LocalAISettingsModel;
class OfflineModelManager;
class OnDeviceModelStatus;

struct LocalAIParts {
  LMStudioService& lmStudio;
  SystemLocalCLIService& agents;
  OnDeviceModel& onDevice;
  LocalAISettingsModel& settings;
  OfflineModelManager& models;
  OnDeviceModelStatus& modelStatus;
};

}  // namespace mivo
