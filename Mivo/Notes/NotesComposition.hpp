// NotesComposition: the notes area's services as the composition root builds them: the notes
// services (store, daily note, Markdown import with the platform's file panels, the pages'
// models) over the saves they link to, their requests to open a note, a tag or a save handed to
// the shell's commands, and the notes' refresh on each activation. Main thread.
#pragma once

#include <memory>

class QQmlEngine;

namespace mivo {

class BookmarkList;
class DataComposition;
class NotesServices;
class SearchIndex;
class ShellComposition;
class V2ProfileDataAPI;

class NotesComposition {
 public:
  struct Context {
    DataComposition& data;
    ShellComposition& shell;
    V2ProfileDataAPI& profileAPI;
    SearchIndex& searchIndex;
    // The bookmark service's published list.
    const BookmarkList& saves;
  };

  explicit NotesComposition(Context context);
  ~NotesComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  NotesServices& services() { return *services_; }

 private:
  std::unique_ptr<NotesServices> services_;
};

}  // namespace mivo
