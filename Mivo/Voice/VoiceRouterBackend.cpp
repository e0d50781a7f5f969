/*
 * Reads and writes the routing choice in the user defaults, with the self-hosted check taking
 * precedence on reading.
 */
#include "Voice/VoiceRouterBackend.hpp"

#include "Data/BackendMode.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

VoiceRouterBackend currentVoiceRouterBackend(const UserDefaults& defaults) {
  if (isSelfHostedBackend(defaults)) return VoiceRouterBackend::local;
  // A missing or unknown value falls to the cloud, so a misspelt setting does not select local
  // routing.
  return defaults.string(QString::fromLatin1(kVoiceRouterBackendKey)) == u"local" ? VoiceRouterBackend::local
                                                                                  : VoiceRouterBackend::cloud;
}

// Storing `cloud` on a self-hosted library is kept but has no effect while that mode lasts.
void storeVoiceRouterBackend(UserDefaults& defaults, VoiceRouterBackend backend) {
  defaults.setString(QString::fromLatin1(kVoiceRouterBackendKey), backend == VoiceRouterBackend::local
                                                                      ? QStringLiteral("local")
                                                                      : QStringLiteral("cloud"));
}

}  // namespace mivo
