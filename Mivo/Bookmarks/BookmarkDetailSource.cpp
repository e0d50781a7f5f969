#include "Bookmarks/BookmarkDetailSource.hpp"

#include "Bookmarks/BookmarkService.hpp"

namespace mivo {

ServiceDetailSource::ServiceDetailSource(BookmarkService& service, QObject* parent)
    : BookmarkDetailSource(parent), service_(service) {}

std::optional<Bookmark> ServiceDetailSource::loadedBookmark(const QString& id) const {
  for (const Bookmark& bookmark : service_.bookmarks()) {
    if (bookmark.id() == id) return bookmark;
  }
  return std::nullopt;
}

QCoro::Task<Bookmark> ServiceDetailSource::refreshBookmarkDetail(QString id) {
  return service_.refreshBookmarkDetail(std::move(id));
}

QCoro::Task<void> ServiceDetailSource::deleteBookmark(QString id) {
  return service_.deleteBookmark(std::move(id));
}

QCoro::Task<void> ServiceDetailSource::updateUserNote(QString bookmarkID, QString note) {
  return service_.updateUserNote(std::move(bookmarkID), std::move(note));
}

}  // namespace mivo
