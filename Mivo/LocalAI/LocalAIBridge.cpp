/*
 * Answers the self-host launch's questions by passing them on to the companion or to the listener
 * it owns, which is built on that same companion, so the availability reported and the requests
 * served concern one provider.
 */
#include "LocalAI/LocalAIBridge.hpp"

#include <QRandomGenerator>
#include <array>

#include "LocalAI/LocalAICompanion.hpp"

namespace mivo {

QByteArray LocalAIBridge::newSecret() {
  std::array<quint32, 8> words{};  // 32 bytes
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  // Eight 32-bit words give 32 bytes, hence 64 hex characters, text that fits an HTTP header
  // without escaping.
  return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();
}

LocalAIBridge::LocalAIBridge(LocalAICompanion& companion, LocalAIBridgeServer::Limits limits,
                             QByteArray secret, QObject* parent)
    : QObject(parent), companion_(companion), server_(companion, std::move(secret), std::move(limits)) {}

std::optional<int> LocalAIBridge::boundPort() const {
  if (const auto port = server_.boundPort()) return *port;
  return std::nullopt;
}

bool LocalAIBridge::isCompanionProviderAvailable() const { return companion_.isProviderAvailable(); }

QString LocalAIBridge::selectedCLIName() const { return companion_.selectedCLIName(); }

std::optional<QString> LocalAIBridge::onDeviceUnavailableReason() const {
  return companion_.onDeviceUnavailableReason();
}

}  // namespace mivo
