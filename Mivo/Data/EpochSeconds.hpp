// Points in time as the application's records keep them: seconds since 1970-01-01 00:00:00 UTC,
// with the milliseconds as the fraction. Stateless; any thread.
#pragma once

class QDateTime;

namespace mivo {

double epochSecondsOf(const QDateTime& moment);
// The system clock's present time.
double epochSecondsNow();

}  // namespace mivo
