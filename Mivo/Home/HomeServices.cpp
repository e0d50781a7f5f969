#include "Home/HomeServices.hpp"

#include <QDateTime>

#include "Ask/AskServices.hpp"
#include "Data/EpochSeconds.hpp"

namespace mivo {

HomeServices::HomeServices(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

BookmarkService& HomeServices::bookmarks() { return context_.ask.bookmarks(); }

double HomeServices::now() const {
  if (context_.now) return context_.now();
  return epochSecondsNow();
}

}  // namespace mivo
