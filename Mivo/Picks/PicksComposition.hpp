// PicksComposition: the picks area's services as the composition root builds them: the places
// map over the saves with a location, and the picks of the bookmark service. Main thread.
#pragma once

#include <memory>

class QQmlEngine;

namespace mivo {

class BookmarkList;
class BookmarkPicks;
class BookmarkWrites;
class DataComposition;
class PicksService;
class PlacesService;
class SavesDetailSource;

class PicksComposition {
 public:
  struct Context {
    DataComposition& data;
    // The bookmark service's picks, its writes and its published list.
    BookmarkPicks& picks;
    BookmarkWrites& writes;
    const BookmarkList& saves;
  };

  explicit PicksComposition(Context context);
  ~PicksComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  PlacesService& places() { return *places_; }
  PicksService& picks() { return *picks_; }

 private:
  // Where the map's save sheet reads a save.
  std::unique_ptr<SavesDetailSource> placeDetail_;
  std::unique_ptr<PlacesService> places_;
  std::unique_ptr<PicksService> picks_;
};

}  // namespace mivo
