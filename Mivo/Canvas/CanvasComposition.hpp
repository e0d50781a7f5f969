// CanvasComposition: the canvas area's services as the composition root builds them: the store
// over the "canvases" records, kept in step with the notes and saves its pages show, and its
// refresh on each activation. Main thread.
#pragma once

#include <memory>

class QQmlEngine;

namespace mivo {

class AppLifecycle;
class BookmarkAsk;
class BookmarkList;
class CanvasService;
class DataComposition;
class NoteService;

class CanvasComposition {
 public:
  struct Context {
    DataComposition& data;
    AppLifecycle& lifecycle;
    NoteService& notes;
    // The bookmark service's published list, and its Ask for the arranger.
    const BookmarkList& saves;
    BookmarkAsk& ask;
  };

  explicit CanvasComposition(Context context);
  ~CanvasComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  CanvasService& store() { return *store_; }

 private:
  std::unique_ptr<CanvasService> store_;
};

}  // namespace mivo
