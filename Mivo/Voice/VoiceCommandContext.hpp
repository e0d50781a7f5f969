// What was in front of the user when a voice command began: the front application, the browser
// tab the extension reported and the newest screenshot with its age, and the lines that describe
// it to a language model (which also say which tools cannot succeed). Plain value; any thread.
#pragma once

#include <QString>
#include <optional>

namespace mivo {

struct VoiceCommandContext {
  std::optional<QString> frontmostApp;
  std::optional<QString> browserURL;
  std::optional<QString> browserTitle;
  std::optional<QString> latestScreenshotName;
  std::optional<double> latestScreenshotAge;  // seconds

  QString promptDescription() const;
  bool operator==(const VoiceCommandContext&) const = default;
};

// "N seconds" (at least 1), "N minutes", "N hours" or "N days", rounded down.
QString voiceContextAgeText(double seconds);

}  // namespace mivo
