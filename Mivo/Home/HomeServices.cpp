#include "Home/HomeServices.hpp"

#include <QDateTime>

#include "Ask/AskServices.hpp"

namespace mivo {

HomeServices::HomeServices(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

BookmarkService& HomeServices::bookmarks() { return context_.ask.bookmarks(); }

double HomeServices::now() const {
  if (context_.now) return context_.now();
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace mivo
