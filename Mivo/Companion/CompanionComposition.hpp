// CompanionComposition: the phone companion's services as the composition root builds them: the
// host over the relay (this platform has no local peer sessions) with the background AI access,
// the shell's account and sign-out hooks, the Local AI pane's access switch and the activation
// step that restart it, the phone pairing of the Local AI pane, and the tray popover's background
// AI access. Main thread.
#pragma once

#include <memory>

#include "Companion/LocalPeerTransport.hpp"

class QQmlEngine;

namespace mivo {

class CompanionPairingSettings;
class DataComposition;
class LocalAICompanionComposition;
class LocalAIComposition;
class MenuBarBackgroundAIAccess;
class MivoBackgroundAIService;
class MivoCompanionHost;
class ShellComposition;

class CompanionComposition {
 public:
  struct Context {
    DataComposition& data;
    ShellComposition& shell;
    LocalAIComposition& localAI;
    LocalAICompanionComposition& companion;
  };

  explicit CompanionComposition(Context context);
  ~CompanionComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  MivoCompanionHost& host() { return *host_; }
  CompanionPairingSettings& pairing() { return *pairing_; }
  MenuBarBackgroundAIAccess& menuBarAccess() { return *menuBarAccess_; }

 private:
  MivoBackgroundAIService& backgroundAI_;
  ShellComposition& shell_;
  UnavailableLocalPeerTransport localPeers_;
  std::unique_ptr<MivoCompanionHost> host_;
  std::unique_ptr<CompanionPairingSettings> pairing_;
  std::unique_ptr<MenuBarBackgroundAIAccess> menuBarAccess_;
};

}  // namespace mivo
