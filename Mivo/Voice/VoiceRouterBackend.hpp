// Which engine routes voice commands: the cloud service, or this machine's AI provider. A
// self-hosted library always routes locally; otherwise "voiceCommand.routerBackend" holding
// exactly "local" does. Any thread.
#pragma once

#include <QString>

namespace mivo {

class UserDefaults;

enum class VoiceRouterBackend { cloud, local };
inline constexpr const char* kVoiceRouterBackendKey = "voiceCommand.routerBackend";

VoiceRouterBackend currentVoiceRouterBackend(const UserDefaults& defaults);
void storeVoiceRouterBackend(UserDefaults& defaults, VoiceRouterBackend backend);

}  // namespace mivo
