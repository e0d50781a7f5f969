// SmartCollectionStore: the smart collections of this user, read once from
// "MivoSmartCollections.json" when the store is made and written whole, atomically, on every
// creation. A file that cannot be read or decoded is set aside as "<file>.bad-<time>" and the
// list starts empty, so the next creation never overwrites it. A failed write keeps the new
// collection for this run and says so through `writeFailed`. It is the main window's port of
// the smart collections (sidebar entries, counts, membership). Main thread.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "Library/SmartCollection.hpp"
#include "Library/SmartCollectionsPort.hpp"

namespace mivo {

class SmartCollectionStore : public SmartCollectionsPort {
  Q_OBJECT
 public:
  using Clock = std::function<double()>;  // seconds since 1970

  // `storePath`: the file; `clock` for withinDays rules (the system clock when empty).
  explicit SmartCollectionStore(QString storePath, Clock clock = {}, QObject* parent = nullptr);
  // "MivoSmartCollections.json" in the application's data folder.
  static QString defaultStorePath();

  const std::vector<SmartCollection>& smartCollections() const { return collections_; }
  const QString& storePath() const { return storePath_; }
  double now() const;

  // Appends and writes the whole list; false (and `writeFailed`) when the file was not written.
  bool append(SmartCollection collection);

  // SmartCollectionsPort
  const std::vector<SmartCollectionEntry>& collections() const override { return entries_; }
  std::vector<Bookmark> matchingBookmarks(const QString& collectionID,
                                          const BookmarkRows& saves) const override;

 Q_SIGNALS:
  void writeFailed(const QString& message);

 private:
  void load();

  QString storePath_;
  Clock clock_;
  std::vector<SmartCollection> collections_;
  std::vector<SmartCollectionEntry> entries_;
};

}  // namespace mivo
