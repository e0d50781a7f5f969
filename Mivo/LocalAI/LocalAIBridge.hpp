// The self-host launch's view of the loopback AI bridge: the listener (started with each server
// launch, kept on the port it last had so the server's endpoint stays put across relaunches),
// the companion provider's availability and names, and the per-launch 32-byte bearer secret
// the server is handed on its standard input. Main thread.
#pragma once

#include <QObject>

#include "LocalAI/LocalAIBridgeServer.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {

class LocalAICompanion;

class LocalAIBridge final : public QObject, public SelfHostLocalAIBridge {
  Q_OBJECT
 public:
  // A fresh secret from the system's secure random source.
  static QByteArray newSecret();

  LocalAIBridge(LocalAICompanion& companion, LocalAIBridgeServer::Limits limits = {},
                QByteArray secret = newSecret(), QObject* parent = nullptr);

  bool hasListener() const override { return server_.isListening(); }
  void start() override { server_.start(); }
  void stop() override { server_.stop(); }
  std::optional<int> boundPort() const override;
  bool isCompanionProviderAvailable() const override;
  QString selectedCLIName() const override;
  std::optional<QString> onDeviceUnavailableReason() const override;
  std::optional<QByteArray> bearerToken() const override { return server_.secret(); }

  LocalAIBridgeServer& server() { return server_; }

 private:
  LocalAICompanion& companion_;
  LocalAIBridgeServer server_;
};

}  // namespace mivo
