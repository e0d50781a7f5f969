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

class BookmarkService;
class CreatorService;
class DataComposition;
class MOCGenerator;
class NotesServices;
class ReflectService;
class TagMapOfContent;

class ReflectComposition {
 public:
  struct Context {
    DataComposition& data;
    BookmarkService& bookmarks;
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
  std::unique_ptr<MOCGenerator> mapGenerator_;
  std::unique_ptr<TagMapOfContent> tagMapOfContent_;
  std::unique_ptr<ReflectService> reflect_;
  std::unique_ptr<CreatorService> creator_;
};

}  // namespace mivo
