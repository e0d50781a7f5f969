/*
 * Builds the canvas store and wires it to the notes and saves. The store gets functions instead of
 * copies, so each call reads the current lists and load state, and the change signals of both
 * sources lead to libraryDidChange. A load failure of the saves is passed on only while their list
 * is empty. The functions hold references, so the context's services must outlive the store.
 */
#include "Canvas/CanvasComposition.hpp"

#include "Bookmarks/BookmarkAsk.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Notes/NoteLoadFailure.hpp"
#include "Notes/NoteService.hpp"
#include "Shell/AppLifecycle.hpp"

namespace mivo {

CanvasComposition::CanvasComposition(Context context) {
  DataComposition& data = context.data;
  NoteService& notes = context.notes;
  const BookmarkList& saves = context.saves;
  // The arranger asks the server's Ask.
  store_ = std::make_unique<CanvasService>(CanvasService::Dependencies{
      data.dynamicAPI(), data.api(), data.cache(), nullptr,
      [&notes]() -> const std::vector<Note>& { return notes.notes(); },
      [&saves]() -> const BookmarkRows& { return saves.bookmarks(); },
      [&notes, &saves] { return notes.isLoading() || saves.isLoading(); },
      [&ask = context.ask](QString prompt) -> QCoro::Task<QString> {
        // The prompt is taken by value and so lives in the coroutine across the wait; ask is
        // reached through the closure, which must stay alive until the reply arrives.
        co_return (co_await ask.askInternally(std::move(prompt))).rawAnswer;
      },
      &data.defaults(), &data.pendingSaves(), &data.creates(), [&notes] { return notesLoadFailure(notes); },
      [&saves] { return saves.bookmarks().empty() ? saves.loadFailure() : QString(); }});
  CanvasService& store = *store_;
  QObject::connect(&notes, &NoteService::notesChanged, &store, &CanvasService::libraryDidChange);
  QObject::connect(&notes, &NoteService::isLoadingChanged, &store, &CanvasService::libraryDidChange);
  QObject::connect(&saves, &BookmarkList::bookmarksChanged, &store, &CanvasService::libraryDidChange);
  QObject::connect(&saves, &BookmarkList::isLoadingChanged, &store, &CanvasService::libraryDidChange);
  QObject::connect(&notes, &NoteService::lastErrorChanged, &store, &CanvasService::libraryDidChange);
  QObject::connect(&saves, &BookmarkList::refreshStateChanged, &store, &CanvasService::libraryDidChange);
  // The step keeps a plain reference to the store, so it must not run after this composition is
  // destroyed.
  context.lifecycle.registerStep(ActivationStep::refreshCanvases, [&store] { store.refresh(false); });
}

// Defined here because destroying the unique_ptr needs the complete CanvasService, which the
// header only declares.
CanvasComposition::~CanvasComposition() = default;

void CanvasComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *store_); }

}  // namespace mivo
