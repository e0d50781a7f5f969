// VoiceCommandRouter: turns the transcript of one voice command into exactly one tool call. The
// cloud backend asks the cloud service; the local backend asks the provider chosen for background
// AI: LM Studio with native tool calling (one corrective retry when it names an unknown tool),
// the selected command-line agent (read-only, in a fresh owner-only scratch folder) or the
// on-device model, the latter two answering with a JSON object in text. Every answer is held to
// the ten tools. Failures are VoiceCommandRouterError or the engine's own error. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <optional>
#include <vector>

#include "LocalAI/Companion/CompanionRecords.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "Voice/VoiceCommandContext.hpp"
#include "Voice/VoiceRouterBackend.hpp"
#include "Voice/VoiceTools.hpp"

namespace mivo {

class LocalCLIService;

class VoiceCommandRouter {
 public:
  struct Dependencies {
    std::function<VoiceRouterBackend()> backend;
    std::function<bool()> backgroundAIEnabled;
    std::function<MivoCompanionProvider()> provider;
    std::function<VoiceCommandContext()> captureContext;
    // POST "voice/commands" with the body; the answer as the request layer decoded it.
    std::function<QCoro::Task<QJsonValue>(QJsonObject body)> cloud;
    std::function<QCoro::Task<LMStudioToolCall>(std::vector<LMStudioChatMessage>, QJsonArray tools)> lmStudio;
    LocalCLIService* agents = nullptr;
    std::function<bool()> onDeviceReady;
    // System prompt, user prompt and the cap on new tokens, at temperature 0.
    std::function<QCoro::Task<QString>(QString system, QString prompt, int maxNewTokens)> onDevice;
  };

  // A tool call is short: the on-device model stops after this many new tokens.
  static constexpr int kOnDeviceTokens = 320;

  explicit VoiceCommandRouter(Dependencies deps) : deps_(std::move(deps)) {}

  QCoro::Task<VoiceToolCall> route(QString transcript, std::optional<VoiceCommandContext> context);

 private:
  QCoro::Task<VoiceToolCall> routeThroughCloud(QString transcript, QString context);
  QCoro::Task<VoiceToolCall> routeThroughLMStudio(QString transcript, QString context);
  QCoro::Task<VoiceToolCall> routeThroughCommandLineAgent(QString transcript, QString context);
  QCoro::Task<VoiceToolCall> routeOnDevice(QString transcript, QString context);

  Dependencies deps_;
};

}  // namespace mivo
