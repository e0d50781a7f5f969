/*
 * Maps the tools and desktop actions to their wire names and back, reads trimmed arguments out of
 * a call, and words the router's failures. Both reverse lookups compare against rawValue, so a
 * name is spelled in one place and the two directions cannot drift apart. Unknown names come back
 * as nullopt, and the caller decides whether that is an error.
 */
#include "Voice/VoiceTools.hpp"

namespace mivo {

QString rawValue(VoiceTool tool) {
  switch (tool) {
    case VoiceTool::saveCurrentTab:
      return QStringLiteral("save_current_tab");
    case VoiceTool::saveLatestScreenshot:
      return QStringLiteral("save_latest_screenshot");
    case VoiceTool::captureScreen:
      return QStringLiteral("capture_screen");
    case VoiceTool::saveNote:
      return QStringLiteral("save_note");
    case VoiceTool::saveLink:
      return QStringLiteral("save_link");
    case VoiceTool::askMivo:
      return QStringLiteral("ask_mivo");
    case VoiceTool::macControl:
      return QStringLiteral("mac_control");
    case VoiceTool::runTask:
      return QStringLiteral("run_task");
    case VoiceTool::clarify:
      return QStringLiteral("clarify");
    case VoiceTool::unsupported:
      return QStringLiteral("unsupported");
  }
  // The switch has no default, so a compiler can warn when a new tool lacks a case. This line is
  // reached only by a value outside the enum.
  return {};
}

std::optional<VoiceTool> voiceToolNamed(const QString& name) {
  // Searches kAllVoiceTools, so a tool left out of that array has a name but cannot be found by
  // it.
  for (VoiceTool tool : kAllVoiceTools)
    if (rawValue(tool) == name) return tool;
  return std::nullopt;
}

std::optional<QString> VoiceToolCall::argument(const QString& name) const {
  const auto it = arguments.find(name);
  if (it == arguments.end()) return std::nullopt;
  // Only the returned copy is trimmed. The map keeps the text as it came, and operator== compares
  // that untrimmed text.
  QString value = it->second.trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

QString rawValue(VoiceMacControlAction action) {
  switch (action) {
    case VoiceMacControlAction::openApp:
      return QStringLiteral("open_app");
    case VoiceMacControlAction::playPause:
      return QStringLiteral("play_pause");
    case VoiceMacControlAction::toggleDarkMode:
      return QStringLiteral("toggle_dark_mode");
    case VoiceMacControlAction::collectSaves:
      return QStringLiteral("collect_saves");
    case VoiceMacControlAction::focusApp:
      return QStringLiteral("focus_app");
    case VoiceMacControlAction::openURL:
      return QStringLiteral("open_url");
    case VoiceMacControlAction::windowAction:
      return QStringLiteral("window_action");
    case VoiceMacControlAction::clickMenuItem:
      return QStringLiteral("click_menu_item");
  }
  return {};
}

std::optional<VoiceMacControlAction> macControlActionNamed(const QString& name) {
  // This list is written by hand: a new action must be added here as well as to the switch in
  // rawValue, or its name yields nullopt.
  for (auto action : {VoiceMacControlAction::openApp, VoiceMacControlAction::playPause,
                      VoiceMacControlAction::toggleDarkMode, VoiceMacControlAction::collectSaves,
                      VoiceMacControlAction::focusApp, VoiceMacControlAction::openURL,
                      VoiceMacControlAction::windowAction, VoiceMacControlAction::clickMenuItem})
    if (rawValue(action) == name) return action;
  return std::nullopt;
}

namespace {
// The payload is used by the undecodable case alone. "fly" gives "Mivo doesn't have an action
// called fly.", while the other two cases have fixed sentences.
QString describeRouterError(VoiceCommandRouterError::Case c, const QString& payload) {
  switch (c) {
    case VoiceCommandRouterError::Case::undecodable:
      return QStringLiteral("Mivo doesn't have an action called ") + payload + QStringLiteral(".");
    case VoiceCommandRouterError::Case::emptyTranscript:
      return QStringLiteral("I didn't catch that.");
    case VoiceCommandRouterError::Case::noProvider:
      return QStringLiteral(
          "Turn on background AI access in Settings so Mivo can understand voice commands.");
  }
  return {};
}
}  // namespace

// The base class is built before the members, so the message is made from payload before the move
// into payload_ empties it.
VoiceCommandRouterError::VoiceCommandRouterError(Case c, QString payload)
    : ServiceError(describeRouterError(c, payload)), case_(c), payload_(std::move(payload)) {}

}  // namespace mivo
