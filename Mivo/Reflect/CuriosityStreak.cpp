#include "Reflect/CuriosityStreak.hpp"

#include <algorithm>
#include <functional>

namespace mivo {

QDateTime startOfDay(const QDateTime& moment, qint64 days) {
  return moment.toLocalTime().date().addDays(days).startOfDay();
}

int curiosityStreak(std::vector<double> savedAt, const QDateTime& now) {
  if (!std::is_sorted(savedAt.begin(), savedAt.end(), std::greater<>()))
    std::sort(savedAt.begin(), savedAt.end(), std::greater<>());
  auto it = savedAt.begin();
  qint64 day = 0;
  auto seconds = [&now](qint64 offset) {
    return static_cast<double>(startOfDay(now, offset).toSecsSinceEpoch());
  };
  // Nothing saved today yet does not break the streak.
  if (it == savedAt.end() || *it < seconds(0)) day = -1;
  int streak = 0;
  for (;;) {
    const double start = seconds(day);
    const double end = seconds(day + 1);
    while (it != savedAt.end() && *it >= end) ++it;
    if (it == savedAt.end() || *it < start) break;
    ++streak;
    --day;
  }
  return streak;
}

QString streakLabel(int streak) {
  if (streak >= 7) return QStringLiteral("On fire!");
  if (streak >= 3) return QStringLiteral("Building momentum");
  if (streak >= 1) return QStringLiteral("Keep going");
  return QStringLiteral("Save something today");
}

}  // namespace mivo
