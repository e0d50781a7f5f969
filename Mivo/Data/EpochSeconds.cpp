/*
 * Divides Qt's whole milliseconds by 1000.0 as doubles, so 1500 ms becomes 1.5.
 */
#include "Data/EpochSeconds.hpp"

#include <QDateTime>

namespace mivo {

double epochSecondsOf(const QDateTime& moment) {
  return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0;
}

double epochSecondsNow() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace mivo
