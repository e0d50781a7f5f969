/*
 * Builds the self-host objects in dependency order, hands them to the QML engine and starts the
 * backend the settings or the MIVO_BACKEND_MODE variable ask for. The constructor wires
 * controller, relay, device directory and view models to one another by reference or raw pointer,
 * so they share one set of defaults and must live together inside SelfHostServices. At quit, the
 * controller ends the server process.
 */
#include "SelfHost/SelfHostServices.hpp"

#include <QCoreApplication>
#include <QLoggingCategory>

#include "Data/BackendMode.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostQRCode.hpp"

namespace mivo {

SelfHostServices::SelfHostServices(Context context, Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // Only gaps are filled, so a part the caller supplied stays in use. This has to come first: the
  // steps below dereference these pointers.
  if (!options_.hostInfo) options_.hostInfo = makeSystemHostInfo();
  if (!options_.wifi) options_.wifi = makeSystemWiFi();
  if (!options_.publisher) options_.publisher = makeAvahiServicePublisher();
  if (!options_.localAI) options_.localAI = std::make_unique<SelfHostLocalAIBridge>();
  if (!options_.random) options_.random = SelfHostSecretStore::systemRandom();
  if (options_.applicationDirectory.isEmpty())
    options_.applicationDirectory = QCoreApplication::applicationDirPath();

  exposure_ = std::make_unique<SelfHostLANExposure>(context.defaults, *options_.wifi);
  launch_ = std::make_unique<SelfHostLaunchSettings>(SelfHostLaunchSettings::Dependencies{
      context.defaults, context.secrets, *options_.hostInfo, *exposure_, *options_.localAI, options_.random,
      options_.applicationDirectory, options_.dataDirectory, context.tools});
  relay_ = std::make_unique<SelfHostRelayClient>(context.defaults, context.secrets, options_.random,
                                                 options_.relayLimits);
  CoreClientFactory* cores = context.cores;
  // The controller's dependencies are mostly references, so what they name must exist by now and
  // outlive it. Without a core factory the callback stays empty, which the controller allows.
  controller_ = std::make_unique<SelfHostServerController>(SelfHostServerController::Dependencies{
      context.defaults, *launch_, *exposure_, *options_.hostInfo, *options_.publisher, *options_.localAI,
      cores ? std::function<void()>([cores] { cores->resetSharedCoreClient(); }) : std::function<void()>(),
      options_.timing});
  controller_->setRelayClient(relay_.get());
  directory_ = std::make_unique<SelfHostDeviceDirectory>(context.client);
  directory_->setRelayClient(relay_.get());
  // The relay is built before the directory, so it gets its allow list through a callback set
  // afterwards, which asks the directory on each call.
  relay_->setAllowListSource([directory = directory_.get()] { return directory->relayAllowList(); });
  pairingSheet_ = std::make_unique<SelfHostPairingSheetModel>(*controller_, *directory_);
  settings_ = std::make_unique<SelfHostSettingsModel>(context.defaults, context.secrets, *launch_, *exposure_,
                                                      *controller_);
  connect(relay_.get(), &SelfHostRelayClient::stateChanged, settings_.get(), &SelfHostSettingsModel::changed);
}

SelfHostServices::~SelfHostServices() {
  // The supervisor goes first: it stops the relay and the publication it uses.
  controller_.reset();
}

void SelfHostServices::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *controller_);
  provideToQml(engine, *directory_);
  provideToQml(engine, *relay_);
  provideToQml(engine, *pairingSheet_);
  provideToQml(engine, *settings_);
  engine.addImageProvider(QStringLiteral("selfhostqr"), new SelfHostQRImageProvider);  // the engine owns it
}

void adoptEnvironmentBackendMode(UserDefaults& defaults) {
  // Works in one direction only: another value, or none, leaves the stored mode as it is.
  if (qEnvironmentVariable("MIVO_BACKEND_MODE") != rawValue(MivoBackendMode::selfHosted)) return;
  defaults.setString(QString::fromLatin1(kBackendModeKey), rawValue(MivoBackendMode::selfHosted));
  selfhost::writeBool(defaults, QStringLiteral("backend.modeChosen"), true);
}

void startChosenBackend(SelfHostServices& services, UserDefaults& defaults) {
  // With the variable set but another mode stored, the settings model makes the switch; if
  // self-hosting is already stored, as after adoptEnvironmentBackendMode, the stored mode is
  // simply applied.
  if (qEnvironmentVariable("MIVO_BACKEND_MODE") == rawValue(MivoBackendMode::selfHosted) &&
      !isSelfHostedBackend(defaults)) {
    services.settings().chooseBackend(true);
  } else {
    services.controller().applyBackendMode();
  }
}

// Returns the services whatever the mode is; the caller must keep them, since destroying them
// destroys the controller.
std::unique_ptr<SelfHostServices> startSelfHostIfChosen(DataComposition& environment, QQmlEngine& engine) {
  auto services = std::make_unique<SelfHostServices>(
      SelfHostServices::Context{environment.defaults(), environment.secrets(), environment.api(),
                                &environment.cores()},
      SelfHostServices::Options{});
  services->exposeTo(engine);
  startChosenBackend(*services, environment.defaults());
  SelfHostServerController* controller = &services->controller();
  // With the controller as context object, Qt drops the connection when it is destroyed, so the
  // captured pointer cannot dangle. By default the quit waits up to 800 ms before killing the
  // server.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, controller,
                   [controller] { controller->terminateForQuit(); });
  return services;
}

}  // namespace mivo
