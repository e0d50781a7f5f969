/*
 * Builds the Local AI services in dependency order, owns them for their whole life and hands out
 * references to them. The on-device provider here is an `AbsentOnDeviceModel`, while the manager
 * and status of the model's files are built beside it. Work on those files waits for the event
 * loop, and the bridge is made on request over the shared companion.
 */
#include "LocalAI/LocalAIServices.hpp"

#include <QNetworkInformation>
#include <QTimer>

#include "Ask/LocalEngines.hpp"
#include "Data/BackendMode.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAIBridge.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"

namespace mivo {

// Later initializers dereference earlier members, so the declaration order in the header is part
// of the logic. Destruction runs in reverse, which lets the settings and the companion go before
// the services they refer to.
LocalAIServices::LocalAIServices(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      lmStudio_(std::make_unique<LMStudioService>(defaults)),
      localCLI_(std::make_unique<SystemLocalCLIService>(defaults)),
      onDevice_(std::make_unique<AbsentOnDeviceModel>()),
      companion_(std::make_unique<LocalAICompanion>(
          LocalAICompanion::Dependencies{defaults, *lmStudio_, *localCLI_, *onDevice_, {}})),
      settings_(
          std::make_unique<LocalAISettingsModel>(defaults, *lmStudio_, *localCLI_, *onDevice_, *companion_)) {
  // The on-device model's files: the status follows the manager from launch on, and a download
  // an earlier run left unfinished goes on.
  QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered);
  models_ = std::make_unique<OfflineModelManager>(defaults, OfflineModelManager::Options{});
  modelStatus_ = std::make_unique<OnDeviceModelStatus>(
      *models_, OnDeviceModelStatus::Options{isSelfHostedBackend(defaults), 0, nullptr});
  // Runs once the event loop turns, after the constructor has returned. `modelStatus_` is the
  // context object, so the call is dropped if it is destroyed first. Observation starts before the
  // resume so that the status sees the resumed download from its beginning.
  QTimer::singleShot(0, modelStatus_.get(), [this] {
    modelStatus_->startObserving();
    models_->resumeDownloadIfNeeded();
  });
}

LocalAIServices::~LocalAIServices() = default;

std::unique_ptr<SelfHostLocalAIBridge> LocalAIServices::makeBridge() {
  LocalAIBridgeServer::Limits limits;
  // Development and tests: one port of their own choosing (0 for any free one).
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("MIVO_AI_BRIDGE_PORT", &ok);
  // An unset or non-numeric variable leaves `ok` false, and a number such as 70000 fails the range
  // check; both keep the default ports.
  if (ok && port >= 0 && port <= 65535) limits.ports = {static_cast<quint16>(port)};
  return std::make_unique<LocalAIBridge>(*companion_, limits);
}

}  // namespace mivo
