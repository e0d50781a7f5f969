/*
 * Puts save times in newest-first order for the header's day-by-day walk, which never steps back,
 * and sorts only when they are not already so.
 */
#include "Reflect/CuriosityStreak.hpp"

#include <algorithm>
#include <functional>

namespace mivo {

QDateTime startOfDay(const QDateTime& moment, qint64 days) {
  // Moves by calendar date, so a 23-hour day still counts as one.
  return moment.toLocalTime().date().addDays(days).startOfDay();
}

int curiosityStreak(std::vector<double> savedAt, const QDateTime& now) {
  if (!std::is_sorted(savedAt.begin(), savedAt.end(), std::greater<>()))
    std::sort(savedAt.begin(), savedAt.end(), std::greater<>());
  return curiosityStreakNewestFirst(savedAt.cbegin(), savedAt.cend(), [](double at) { return at; }, now);
}

QString streakLabel(int streak) {
  if (streak >= 7) return QStringLiteral("On fire!");
  if (streak >= 3) return QStringLiteral("Building momentum");
  if (streak >= 1) return QStringLiteral("Keep going");
  return QStringLiteral("Save something today");
}

}  // namespace mivo
