// The home page and the command palette's side of the application, built once by the composition
// root over the real services: the Ask services (engine choice, local engines, backend mode and
// account), the bookmark service's published list, its feed (the cache warm-up) and its writes
// (a new save), the notes service, the window's toasts and the window's navigation (open a save,
// a note or today's note, hand a question to the Ask chat) and the speech recogniser. QML reaches
// it as the singleton "Home" of module "Mivo.Home"; each home page and each showing of the palette
// makes its own view model over it. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <optional>

#include "Data/QmlInstance.hpp"
#include "Notes/MapOfContentPort.hpp"

namespace mivo {

class AskServices;
class BookmarkFeed;
class BookmarkList;
class BookmarkWrites;
class NoteService;
class SpeechRecognizer;
class ToastManager;

struct HomeNavigation {
  std::function<void(const QString&)> openBookmark;
  std::function<void(const QString&)> openNote;
  std::function<void()> openToday;
  // Shows the Ask chat with the question pending.
  std::function<void(const QString&)> askMivo;
  // Shows the screen of a sidebar item key ("constellation", "explore").
  std::function<void(const QString&)> openScreen = nullptr;
  // The sidebar item key the window shows: work that ends later opens nothing once it moved on.
  std::function<QString()> shownScreen = nullptr;
};

// Writes a map-of-content note for a search text: the new note's id, the failure's text, or
// nothing when no note or save matched.
using HomeMapGenerator = std::function<QCoro::Task<MapOfContentOutcome>(QString query)>;

class HomeServices : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Home)
  QML_SINGLETON

 public:
  struct Context {
    AskServices& ask;
    const BookmarkList& saves;
    BookmarkFeed& feed;
    BookmarkWrites& writes;
    NoteService& notes;
    ToastManager& toasts;
    HomeNavigation navigation;
    // Seconds since 1970; the system clock when null.
    std::function<double()> now = nullptr;
    // The composer's dictation; none: dictation is not available.
    SpeechRecognizer* speech = nullptr;
    // The command palette's "Generate MOC"; none: the command is not offered.
    HomeMapGenerator generateMap = nullptr;
  };

  explicit HomeServices(Context context, QObject* parent = nullptr);
  static HomeServices* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<HomeServices>(engine); }

  AskServices& ask() { return context_.ask; }
  const BookmarkList& saves() const { return context_.saves; }
  BookmarkFeed& feed() { return context_.feed; }
  BookmarkWrites& writes() { return context_.writes; }
  NoteService& notes() { return context_.notes; }
  ToastManager& toasts() { return context_.toasts; }
  const HomeNavigation& navigation() const { return context_.navigation; }
  SpeechRecognizer* speech() const { return context_.speech; }
  const HomeMapGenerator& generateMap() const { return context_.generateMap; }
  double now() const;

 private:
  Context context_;
};

}  // namespace mivo
