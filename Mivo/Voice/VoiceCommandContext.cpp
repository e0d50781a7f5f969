/*
 * Writes the context as lines of text, one per known fact, and says outright when the tab or the
 * screenshot is missing.
 */
#include "Voice/VoiceCommandContext.hpp"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace mivo {

QString voiceContextAgeText(double seconds) {
  // The fraction is cut before the unit is chosen: 59.9 gives "59 seconds", 3599 gives "59
  // minutes", and 0 or a negative age gives "1 seconds".
  const auto s = static_cast<qint64>(std::trunc(seconds));
  if (s < 60) return QString::number(std::max<qint64>(s, 1)) + QStringLiteral(" seconds");
  if (s < 3600) return QString::number(s / 60) + QStringLiteral(" minutes");
  if (s < 86400) return QString::number(s / 3600) + QStringLiteral(" hours");
  return QString::number(s / 86400) + QStringLiteral(" days");
}

QString VoiceCommandContext::promptDescription() const {
  QStringList lines;
  if (frontmostApp) lines << QStringLiteral("Frontmost app: ") + *frontmostApp;
  if (browserURL) lines << QStringLiteral("Active browser tab: ") + *browserURL;
  if (browserTitle) lines << QStringLiteral("Active tab title: ") + *browserTitle;
  if (!browserURL) lines << QStringLiteral("No browser tab is available — save_current_tab will fail.");
  // Name and age are needed together; with one of them missing the model is told that there is no
  // screenshot.
  if (latestScreenshotName && latestScreenshotAge)
    lines << QStringLiteral("Most recent screenshot: ") + *latestScreenshotName + QStringLiteral(", taken ") +
                 voiceContextAgeText(*latestScreenshotAge) + QStringLiteral(" ago");
  else
    lines << QStringLiteral("There is no screenshot file — save_latest_screenshot will fail.");
  return lines.join(QLatin1Char('\n'));
}

}  // namespace mivo
