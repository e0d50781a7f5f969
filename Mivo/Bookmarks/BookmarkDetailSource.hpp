// What the detail page needs of the bookmark service: a loaded save by id, the save's full
// detail, delete and the user note. `ServiceDetailSource` serves it from BookmarkService; tests
// hand in their own. Main thread; the asynchronous calls resume there.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

class BookmarkService;

class BookmarkDetailSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The first loaded save with this id, in list order.
  virtual std::optional<Bookmark> loadedBookmark(const QString& id) const = 0;
  // Each throws on failure (BookmarkServiceError, V2ProductionAPIError, ...).
  virtual QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) = 0;
  virtual QCoro::Task<void> deleteBookmark(QString id) = 0;
  virtual QCoro::Task<void> updateUserNote(QString bookmarkID, QString note) = 0;
};

class ServiceDetailSource : public BookmarkDetailSource {
  Q_OBJECT
 public:
  explicit ServiceDetailSource(BookmarkService& service, QObject* parent = nullptr);
  std::optional<Bookmark> loadedBookmark(const QString& id) const override;
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  QCoro::Task<void> updateUserNote(QString bookmarkID, QString note) override;

 private:
  BookmarkService& service_;
};

}  // namespace mivo
