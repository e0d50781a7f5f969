/*
 * Picks the engine that reads a transcript and turns its answer into a tool call. The route trims
 * the words, settles the screen context and then hands both to exactly one of four paths. The
 * cloud answers with a JSON object and LM Studio with a tool name and its arguments, while the
 * command-line agent and the on-device model answer with text that goes through the same parser.
 * Settings are asked for on each call, so nothing carries over from one command to the next.
 */
#include "Voice/VoiceCommandRouter.hpp"

#include <QJsonDocument>

#include "Ask/LocalEngines.hpp"
#include "Voice/VoiceRouterPrompts.hpp"
#include "Voice/VoiceToolCallParsing.hpp"

namespace mivo {

namespace {
// Marked noreturn so that callers can use the value they tested right after it without a further
// branch.
[[noreturn]] void unreadable() {
  throw VoiceCommandRouterError(VoiceCommandRouterError::Case::undecodable,
                                QString::fromLatin1(VoiceCommandRouterError::kUnreadableReply));
}
}  // namespace

QCoro::Task<VoiceToolCall> VoiceCommandRouter::route(QString transcript,
                                                     std::optional<VoiceCommandContext> context) {
  const QString trimmed = transcript.trimmed();
  if (trimmed.isEmpty()) throw VoiceCommandRouterError(VoiceCommandRouterError::Case::emptyTranscript);
  // A context handed in describes the screen at the time the caller took it; the capture here, at
  // routing time, is the fallback.
  const VoiceCommandContext used = context ? *context : deps_.captureContext();
  const QString description = used.promptDescription();
  // Decided before the background AI switch is looked at: that switch and the provider matter to
  // local routing alone.
  if (deps_.backend() == VoiceRouterBackend::cloud)
    co_return co_await routeThroughCloud(trimmed, description);
  if (!deps_.backgroundAIEnabled()) throw VoiceCommandRouterError(VoiceCommandRouterError::Case::noProvider);
  switch (deps_.provider()) {
    case MivoCompanionProvider::lmStudio:
      co_return co_await routeThroughLMStudio(trimmed, description);
    case MivoCompanionProvider::selectedCLI:
      co_return co_await routeThroughCommandLineAgent(trimmed, description);
    case MivoCompanionProvider::onDevice:
      co_return co_await routeOnDevice(trimmed, description);
  }
  // Reached when the provider holds a value outside the three cases above.
  throw VoiceCommandRouterError(VoiceCommandRouterError::Case::noProvider);
}

QCoro::Task<VoiceToolCall> VoiceCommandRouter::routeThroughCloud(QString transcript, QString context) {
  const QJsonObject body{{"transcript", transcript}, {"context", context}};
  const QJsonValue answer = co_await deps_.cloud(body);
  if (!answer.isObject()) unreadable();
  // The parser is given an object in every case; an array, a string or null has been turned away
  // above.
  co_return toolCallFromObject(answer.toObject());
}

QCoro::Task<VoiceToolCall> VoiceCommandRouter::routeThroughLMStudio(QString transcript, QString context) {
  // Not const: a retry sends this same conversation with one more message at its end.
  std::vector<LMStudioChatMessage> messages{
      {QStringLiteral("system"), voiceprompts::routerSystemPrompt()},
      {QStringLiteral("user"), voiceprompts::commandText(transcript, context)}};
  const QJsonArray tools = voiceprompts::toolSchemas();
  LMStudioToolCall call = co_await deps_.lmStudio(messages, tools);
  std::optional<VoiceTool> tool = voiceToolNamed(call.name);
  if (!tool) {
    // The second request holds the system prompt, the command and the correction that quotes the
    // unknown name. The model's first reply is not added as a message of its own. A second unknown
    // name ends the route, with that name in the error.
    messages.push_back({QStringLiteral("user"), voiceprompts::unknownToolCorrection(call.name)});
    call = co_await deps_.lmStudio(messages, tools);
    tool = voiceToolNamed(call.name);
    if (!tool) throw VoiceCommandRouterError(VoiceCommandRouterError::Case::undecodable, call.name);
  }
  // The arguments arrive as JSON text. Text that does not parse, or parses to something other than
  // an object, gives a call with no arguments instead of an error, so whoever runs the call must
  // cope with missing ones.
  const QJsonDocument arguments = QJsonDocument::fromJson(call.arguments.toUtf8());
  co_return VoiceToolCall{*tool,
                          arguments.isObject() ? stringArguments(arguments.object()) : VoiceArguments{}};
}

QCoro::Task<VoiceToolCall> VoiceCommandRouter::routeThroughCommandLineAgent(QString transcript,
                                                                            QString context) {
  LocalCLIService& agents = *deps_.agents;
  const QString prompt = voiceprompts::routerSystemPrompt() + QStringLiteral("\n\n") +
                         voiceprompts::jsonReplyPrompt(transcript, context);
  // An agent without a known path is reported by its name before any prompt is built into a run.
  const auto status = agents.status(agents.selectedProviderID());
  if (!status || status->selectedPath.isEmpty())
    throw LocalCLIError(LocalCLIError::Case::unavailable, agents.selectedProvider().name);
  // Without a working folder the agent service runs it read-only in a fresh owner-only one.
  auto text = std::make_shared<QString>();
  LocalCLIRun run{prompt, QString(), true, 120};
  // The callback shares ownership of the buffer, so appending stays valid for as long as the
  // service keeps the callback. The text is parsed after the run has ended, since a single piece
  // may hold just part of the JSON.
  std::function<void(const QString&)> collect = [text](const QString& piece) { text->append(piece); };
  co_await agents.runStreaming(std::move(run), std::move(collect));
  co_return parseToolCall(*text);
}

QCoro::Task<VoiceToolCall> VoiceCommandRouter::routeOnDevice(QString transcript, QString context) {
  // An unset readiness check counts as not ready, so a router built without the on-device model
  // reports no provider here.
  if (!deps_.onDeviceReady || !deps_.onDeviceReady())
    throw VoiceCommandRouterError(VoiceCommandRouterError::Case::noProvider);
  QString system = voiceprompts::routerSystemPrompt();
  QString prompt = voiceprompts::jsonReplyPrompt(transcript, context);
  const QString answer = co_await deps_.onDevice(std::move(system), std::move(prompt), kOnDeviceTokens);
  co_return parseToolCall(answer);
}

}  // namespace mivo
