// What the detail page needs of the bookmark service: a loaded save by id, the save's full
// detail, delete and the user note. `SavesDetailSource` serves it from the service's published
// list and its writes; tests hand in their own. Main thread; the asynchronous calls resume there.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>

#include "Bookmarks/Bookmark.hpp"
#include "Data/RecordEdit.hpp"

namespace mivo {

class BookmarkList;
class BookmarkWrites;

class BookmarkDetailSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The first loaded save with this id, in list order.
  virtual std::optional<Bookmark> loadedBookmark(const QString& id) const = 0;
  // Each throws on failure (BookmarkServiceError, V2ProductionAPIError, ...).
  virtual QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) = 0;
  virtual QCoro::Task<void> deleteBookmark(QString id) = 0;
  // The note as stored (BookmarkWrites::updateUserNote).
  virtual QCoro::Task<std::optional<QString>> updateUserNote(QString bookmarkID, RecordEdit edit) = 0;
};

class SavesDetailSource : public BookmarkDetailSource {
  Q_OBJECT
 public:
  SavesDetailSource(const BookmarkList& list, BookmarkWrites& writes, QObject* parent = nullptr);
  std::optional<Bookmark> loadedBookmark(const QString& id) const override;
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  QCoro::Task<std::optional<QString>> updateUserNote(QString bookmarkID, RecordEdit edit) override;

 private:
  const BookmarkList& list_;
  BookmarkWrites& writes_;
};

}  // namespace mivo
