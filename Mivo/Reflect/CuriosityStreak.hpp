// The saving streak: how many calendar days in a row, ending today (or yesterday when nothing
// was saved today yet), hold at least one save, and the caption shown beside it. Days follow
// the local calendar and time zone of `now`. Shared by the Reflect dashboard and the capture
// widget's payload. Pure; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace mivo {

// `savedAt` in seconds since 1970, in any order.
int curiosityStreak(std::vector<double> savedAt, const QDateTime& now);
// "On fire!" (7 or more), "Building momentum" (3 to 6), "Keep going" (1 or 2), "Save something today".
QString streakLabel(int streak);

// The start of the local calendar day `days` after the day of `moment` (negative: before it).
QDateTime startOfDay(const QDateTime& moment, qint64 days = 0);

}  // namespace mivo
