/*
 * Keeps the context it is given and tells the time from its clock or the system's.
 */
#include "Home/HomeServices.hpp"

#include <QDateTime>

#include "Data/EpochSeconds.hpp"

namespace mivo {

HomeServices::HomeServices(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

double HomeServices::now() const {
  if (context_.now) return context_.now();
  return epochSecondsNow();
}

}  // namespace mivo
