// The vocabulary between the voice command router and the executor: the ten tools a command can
// be routed to (their raw values are the names every engine sees), one routed call with its flat
// string arguments, the actions of the desktop-control tool, and the router's own failures.
// Plain values; any thread.
#pragma once

#include <QString>
#include <map>
#include <optional>

#include "Data/ServiceError.hpp"

namespace mivo {

enum class VoiceTool {
  saveCurrentTab,
  saveLatestScreenshot,
  captureScreen,
  saveNote,
  saveLink,
  askMivo,
  macControl,
  runTask,
  clarify,
  unsupported,
};

inline constexpr VoiceTool kAllVoiceTools[] = {VoiceTool::saveCurrentTab, VoiceTool::saveLatestScreenshot,
                                               VoiceTool::captureScreen,  VoiceTool::saveNote,
                                               VoiceTool::saveLink,       VoiceTool::askMivo,
                                               VoiceTool::macControl,     VoiceTool::runTask,
                                               VoiceTool::clarify,        VoiceTool::unsupported};

QString rawValue(VoiceTool tool);
// Exact and case-sensitive.
std::optional<VoiceTool> voiceToolNamed(const QString& name);

using VoiceArguments = std::map<QString, QString>;

struct VoiceToolCall {
  VoiceTool tool = VoiceTool::unsupported;
  VoiceArguments arguments;

  // The argument trimmed of white space; none when missing or blank.
  std::optional<QString> argument(const QString& name) const;
  bool operator==(const VoiceToolCall&) const = default;
};

enum class VoiceMacControlAction {
  openApp,
  playPause,
  toggleDarkMode,
  collectSaves,
  focusApp,
  openURL,
  windowAction,
  clickMenuItem,
};

QString rawValue(VoiceMacControlAction action);
std::optional<VoiceMacControlAction> macControlActionNamed(const QString& name);

class VoiceCommandRouterError : public ServiceError {
 public:
  enum class Case { undecodable, emptyTranscript, noProvider };
  static constexpr const char* kUnreadableReply = "(unreadable reply)";

  explicit VoiceCommandRouterError(Case c, QString payload = {});
  Case errorCase() const { return case_; }
  QString payload() const { return payload_; }

 private:
  Case case_;
  QString payload_;
};

}  // namespace mivo
