// SmartCollectionsPort: what the window reads of the smart collections: their sidebar entries
// and which saves each one holds. The library implements it (SmartCollectionStore); the main
// window and its tests consume it. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

// One smart collection as the sidebar lists it.
struct SmartCollectionEntry {
  QString id, name;
};

class SmartCollectionsPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual const std::vector<SmartCollectionEntry>& collections() const = 0;
  // The saves for which every rule of the collection matches, in list order.
  virtual std::vector<Bookmark> matchingBookmarks(const QString& collectionID,
                                                  const BookmarkRows& saves) const = 0;
 Q_SIGNALS:
  // The list of collections or any of their rules changed.
  void rulesChanged();
};

}  // namespace mivo
