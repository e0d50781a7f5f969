// The self-host side of the application, built once by the composition root: the launch
// settings, the exposure rules, the server supervisor, the device directory, the relay client
// and the view models of the sheets and settings, wired to each other. `startSelfHostIfChosen`
// is the one call main.cpp makes. Main thread only.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "SelfHost/SelfHostDeviceDirectory.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostPairingSheetModel.hpp"
#include "SelfHost/SelfHostPlatform.hpp"
#include "SelfHost/SelfHostRelayClient.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostSettingsModel.hpp"

namespace mivo {

class DataComposition;
class CoreClientFactory;

class SelfHostServices : public QObject {
  Q_OBJECT
 public:
  struct Context {
    UserDefaults& defaults;
    SelfHostSecretStore& secrets;
    V2ProductionAPIClient& client;
    CoreClientFactory* cores = nullptr;         // its cached client is dropped when the server moves
    const SelfHostToolSearch* tools = nullptr;  // the media tools the server is handed
  };
  // Platform parts default to the system's; tests pass their own.
  struct Options {
    std::unique_ptr<SelfHostHostInfo> hostInfo;
    std::unique_ptr<SelfHostWiFi> wifi;
    std::unique_ptr<SelfHostServicePublisher> publisher;
    std::unique_ptr<SelfHostLocalAIBridge> localAI;
    SelfHostSecretStore::RandomSource random;
    QString applicationDirectory;  // the running executable's folder when empty
    QString dataDirectory;         // the user's data folder when empty
    SelfHostServerController::Timing timing;
    SelfHostRelayClient::Limits relayLimits;
  };

  SelfHostServices(Context context, Options options, QObject* parent = nullptr);
  ~SelfHostServices() override;

  SelfHostServerController& controller() { return *controller_; }
  SelfHostDeviceDirectory& directory() { return *directory_; }
  SelfHostRelayClient& relay() { return *relay_; }
  SelfHostLaunchSettings& launchSettings() { return *launch_; }
  SelfHostLANExposure& exposure() { return *exposure_; }
  SelfHostPairingSheetModel& pairingSheet() { return *pairingSheet_; }
  SelfHostSettingsModel& settings() { return *settings_; }

  // The QML singletons of module "Mivo.SelfHost" (SelfHostServer, SelfHostDevices, SelfHostRelay,
  // SelfHostPairing, SelfHostSettings) and the "selfhostqr" image provider.
  void exposeTo(QQmlEngine& engine);

 private:
  Options options_;
  std::unique_ptr<SelfHostLANExposure> exposure_;
  std::unique_ptr<SelfHostLaunchSettings> launch_;
  std::unique_ptr<SelfHostRelayClient> relay_;
  std::unique_ptr<SelfHostServerController> controller_;
  std::unique_ptr<SelfHostDeviceDirectory> directory_;
  std::unique_ptr<SelfHostPairingSheetModel> pairingSheet_;
  std::unique_ptr<SelfHostSettingsModel> settings_;
};

// Builds the self-host services on the application's environment, registers them with the QML
// engine, and starts the server when the stored backend mode is self-hosting (or when the
// environment variable MIVO_BACKEND_MODE=self_hosted, set by `make run`, chooses it). The server
// is terminated when the application quits. Keep the result alive as long as the application.
std::unique_ptr<SelfHostServices> startSelfHostIfChosen(DataComposition& environment, QQmlEngine& engine);
// The start-up half of the above, for services built elsewhere.
void startChosenBackend(SelfHostServices& services, UserDefaults& defaults);
// Records the choice of MIVO_BACKEND_MODE=self_hosted in the settings. The composition root calls it
// before anything reads the mode, so that the window's first frame is already self-host mode's.
void adoptEnvironmentBackendMode(UserDefaults& defaults);

}  // namespace mivo
