#include "LocalAI/LocalAIComposition.hpp"

#include <QNetworkInformation>

#include "Ask/LocalEngines.hpp"
#include "Data/BackendMode.hpp"
#include "Data/QmlInstance.hpp"
#include "LocalAI/Companion/LocalAICompanionComposition.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAIBridge.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "LocalAI/Runtime/LlamaOnDeviceRuntime.hpp"
#include "LocalAI/Runtime/ManagerModelSource.hpp"
#include "LocalAI/Runtime/OfflineContentAnalyzer.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"

namespace mivo {
namespace {

OfflineContentAnalyzer::Options onDeviceOptions() {
  OfflineContentAnalyzer::Options options;
  // Development and tests: the runtime's thread count (tiny test models run fastest on one).
  bool ok = false;
  const int threads = qEnvironmentVariableIntValue("MIVO_ONDEVICE_THREADS", &ok);
  if (ok && threads > 0 && threads <= 64) options.threads = threads;
  return options;
}

}  // namespace

LocalAIComposition::LocalAIComposition(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      lmStudio_(std::make_unique<LMStudioService>(defaults)),
      localCLI_(std::make_unique<SystemLocalCLIService>(defaults)),
      onDeviceRuntime_(std::make_unique<LlamaOnDeviceRuntime>()),
      onDeviceSource_(std::make_unique<ManagerModelSource>()),
      onDevice_(
          std::make_unique<OfflineContentAnalyzer>(*onDeviceSource_, *onDeviceRuntime_, onDeviceOptions())),
      companion_(std::make_unique<LocalAICompanion>(
          LocalAICompanion::Dependencies{defaults, *lmStudio_, *localCLI_, *onDevice_, {}})),
      settings_(
          std::make_unique<LocalAISettingsModel>(defaults, *lmStudio_, *localCLI_, *onDevice_, *companion_)),
      defaults_(defaults) {
  // The on-device model's files. The launch steps start the status observation and resume a
  // download an earlier run left unfinished.
  QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered);
  models_ = std::make_unique<OfflineModelManager>(defaults, OfflineModelManager::Options{});
  // The analyzer reads the manager; its status follows the manager's snapshots.
  onDeviceSource_->attach(*models_);
  connect(models_.get(), &OfflineModelManager::snapshotPublished, onDevice_.get(),
          &OnDeviceModel::statusChanged, Qt::QueuedConnection);
  // Removing the model or switching its variant drops the one the analyzer holds.
  modelStatus_ = std::make_unique<OnDeviceModelStatus>(
      *models_,
      OnDeviceModelStatus::Options{
          isSelfHostedBackend(defaults), 0,
          [analyzer = static_cast<OfflineContentAnalyzer*>(onDevice_.get())] { analyzer->unload(); }});
}

LocalAIComposition::~LocalAIComposition() = default;

void LocalAIComposition::composeCompanion(CompanionContext context) {
  phoneCompanion_ = std::make_unique<LocalAICompanionComposition>(LocalAICompanionComposition::Context{
      parts(), defaults_, std::move(context.searchCachedBookmarks), std::move(context.selfHosted)});
  phoneCompanion_->registerWith(context.lifecycle);
}

LocalAIParts LocalAIComposition::parts() {
  return {*lmStudio_, *localCLI_, *onDevice_, *settings_, *models_, *modelStatus_};
}

MivoBackgroundAIService& LocalAIComposition::backgroundAI() { return phoneCompanion_->backgroundAI(); }

void LocalAIComposition::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *settings_);
  provideToQml(engine, *modelStatus_);
}

std::unique_ptr<SelfHostLocalAIBridge> LocalAIComposition::makeBridge() {
  LocalAIBridgeServer::Limits limits;
  // Development and tests: one port of their own choosing (0 for any free one).
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("MIVO_AI_BRIDGE_PORT", &ok);
  if (ok && port >= 0 && port <= 65535) limits.ports = {static_cast<quint16>(port)};
  return std::make_unique<LocalAIBridge>(*companion_, limits);
}

}  // namespace mivo
