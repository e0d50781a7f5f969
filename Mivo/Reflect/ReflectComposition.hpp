// ReflectComposition: the Reflect area's services as the composition root builds them: the
// map-of-content generator with the tag page's port (handed to the notes area, and taken back
// before it goes), the Reflect dashboard over the library, the insights route, the daily
// connection and Ask, and the creator tools. Main thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QQmlEngine;

namespace mivo {

class BookmarkAsk;
class BookmarkList;
class BookmarkProjections;
class BookmarkWrites;
class CreatorService;
class DataComposition;
class MOCGenerator;
class NotesServices;
class ReflectService;
class SavesDetailSource;
class TagMapOfContent;

class ReflectComposition {
 public:
  struct Context {
    DataComposition& data;
    // The bookmark service's parts: the published list, the writes (a save's detail page), Ask
    // and the projections (the daily discovery).
    const BookmarkList& saves;
    BookmarkWrites& writes;
    BookmarkAsk& ask;
    BookmarkProjections& projections;
    NotesServices& notes;
    // The window's category page, and its Ask chat with the question pending.
    std::function<void(const QString&)> openCategory;
    std::function<void(const QString&)> askMivo;
  };

  explicit ReflectComposition(Context context);
  ~ReflectComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  TagMapOfContent& mapOfContent() { return *tagMapOfContent_; }
  ReflectService& reflect() { return *reflect_; }
  CreatorService& creator() { return *creator_; }

 private:
  NotesServices& notes_;
  // Where the dashboard's save pages read a save.
  std::unique_ptr<SavesDetailSource> detail_;
  std::unique_ptr<MOCGenerator> mapGenerator_;
  std::unique_ptr<TagMapOfContent> tagMapOfContent_;
  std::unique_ptr<ReflectService> reflect_;
  std::unique_ptr<CreatorService> creator_;
};

}  // namespace mivo
