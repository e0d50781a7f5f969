// CollectionSaves: what the collection page needs of the saves: whether a save's record is in
// memory, a fresh fetch of one, and where its detail page reads a save. Reached by QML as the
// singleton "CollectionSaves"; the composition root hands it the one built over the bookmark
// service's published list and writes. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>

#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

class BookmarkList;
class BookmarkWrites;

class CollectionSaves : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(CollectionSaves)
  QML_SINGLETON
  // The BookmarkDetailSource the detail page reads; none: no detail shows.
  Q_PROPERTY(QObject* detailSource READ detailSource CONSTANT)
 public:
  using QObject::QObject;
  static CollectionSaves* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<CollectionSaves>(engine);
  }

  virtual bool isInMemory(const QString& id) const = 0;
  // Fetches the save afresh; throws the request's error.
  virtual QCoro::Task<void> refreshDetail(QString id) = 0;
  virtual QObject* detailSource() const { return nullptr; }
};

class BookmarkCollectionSaves : public CollectionSaves {
  Q_OBJECT
 public:
  BookmarkCollectionSaves(const BookmarkList& list, BookmarkWrites& writes, QObject* parent = nullptr)
      : CollectionSaves(parent), list_(list), writes_(writes), detail_(list, writes) {}
  bool isInMemory(const QString& id) const override;
  QCoro::Task<void> refreshDetail(QString id) override;
  QObject* detailSource() const override;

 private:
  const BookmarkList& list_;
  BookmarkWrites& writes_;
  mutable SavesDetailSource detail_;
};

}  // namespace mivo
