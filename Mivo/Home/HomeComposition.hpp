// HomeComposition: the home page's services as the composition root builds them: the composer's
// dictation through PocketSphinx, and the home page and command palette over Ask, the bookmark
// service's list, feed and writes, the notes, the toasts and the window's navigation. Main thread.
#pragma once

#include <memory>

#include "Home/HomeServices.hpp"

class QQmlEngine;

namespace mivo {

class DataComposition;
class PocketSphinxSpeechRecognizer;

class HomeComposition {
 public:
  struct Context {
    DataComposition& data;
    AskServices& ask;
    const BookmarkList& saves;
    BookmarkFeed& feed;
    BookmarkWrites& writes;
    NoteService& notes;
    ToastManager& toasts;
    HomeNavigation navigation;
    HomeMapGenerator generateMap;  // the command palette's "Generate MOC"
  };

  explicit HomeComposition(Context context);
  ~HomeComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  PocketSphinxSpeechRecognizer& speech() { return *speech_; }
  HomeServices& home() { return *home_; }

 private:
  std::unique_ptr<PocketSphinxSpeechRecognizer> speech_;
  std::unique_ptr<HomeServices> home_;
};

}  // namespace mivo
