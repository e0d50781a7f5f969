// CollectionsComposition: the custom collections' services as the composition root builds them:
// the store over the collection records and the saves its pages open. Main thread.
#pragma once

#include <memory>

class QQmlEngine;

namespace mivo {

class BookmarkCollectionSaves;
class BookmarkList;
class BookmarkWrites;
class DataComposition;
class MacCustomCollectionStore;

class CollectionsComposition {
 public:
  struct Context {
    DataComposition& data;
    // The published saves and the writes, for the saves a collection's page opens.
    const BookmarkList& saves;
    BookmarkWrites& writes;
  };

  explicit CollectionsComposition(Context context);
  ~CollectionsComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  MacCustomCollectionStore& store() { return *store_; }
  BookmarkCollectionSaves& saves() { return *saves_; }

 private:
  std::unique_ptr<MacCustomCollectionStore> store_;
  std::unique_ptr<BookmarkCollectionSaves> saves_;
};

}  // namespace mivo
