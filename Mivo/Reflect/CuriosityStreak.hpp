// The saving streak: how many calendar days in a row, ending today (or yesterday when nothing
// was saved today yet), hold at least one save, and the caption shown beside it. Days follow
// the local calendar and time zone of `now`. Shared by the Reflect dashboard and the capture
// widget's payload. Pure; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace mivo {

// The start of the local calendar day `days` after the day of `moment` (negative: before it).
QDateTime startOfDay(const QDateTime& moment, qint64 days = 0);

// The streak of the points in time [`first`, `last`), newest first, each read by `seconds(*it)`
// (seconds since 1970): a walk over them that copies none.
template <class It, class Seconds>
int curiosityStreakNewestFirst(It first, It last, Seconds seconds, const QDateTime& now) {
  const auto dayStart = [&now](qint64 offset) {
    return static_cast<double>(startOfDay(now, offset).toSecsSinceEpoch());
  };
  qint64 day = 0;
  // Nothing saved today yet does not break the streak.
  if (first == last || seconds(*first) < dayStart(0)) day = -1;
  int streak = 0;
  for (;;) {
    const double start = dayStart(day);
    const double end = dayStart(day + 1);
    while (first != last && seconds(*first) >= end) ++first;
    if (first == last || seconds(*first) < start) break;
    ++streak;
    --day;
  }
  return streak;
}

// `savedAt` in seconds since 1970, in any order.
int curiosityStreak(std::vector<double> savedAt, const QDateTime& now);
// "On fire!" (7 or more), "Building momentum" (3 to 6), "Keep going" (1 or 2), "Save something today".
QString streakLabel(int streak);

}  // namespace mivo
