/*
 * Builds the notes services over the data area, the profile API and the search index, and connects
 * them to their neighbours. Changes of the bookmark list flow in, to the services and the tag
 * page; requests to open a note, tag or bookmark flow out to the shell's commands, and failures to
 * make a note become toasts.
 */
#include "Notes/NotesComposition.hpp"

#include "Bookmarks/BookmarkList.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/ToastManager.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Notes/TagPageModel.hpp"
#include "Shell/FileChoosers.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

NotesComposition::NotesComposition(Context context) {
  DataComposition& data = context.data;
  const BookmarkList& saves = context.saves;
  // The function given for the bookmarks holds `saves` by reference and reads it anew on each
  // call, so the bookmark list must outlive these services.
  services_ = std::make_unique<NotesServices>(NotesServices::Context{
      context.profileAPI, data.api(), data.cache(), context.searchIndex, data.pool(),
      [&saves]() -> const BookmarkRows& { return saves.bookmarks(); },
      [] {
        return chooseFilesToOpen(QStringLiteral("Import Notes from Markdown"),
                                 QStringLiteral("Markdown (*.md *.markdown);;Plain text (*.txt)"));
      },
      [](const QString& suggestedName) {
        return chooseFileToSave(QStringLiteral("Export Note"), suggestedName,
                                QStringLiteral("Markdown (*.md)"));
      },
      &data.pendingSaves(), &data.creates()});
  NotesServices& notes = *services_;
  QObject::connect(&saves, &BookmarkList::bookmarksChanged, &notes, &NotesServices::savesChanged);
  notes.tagPage()->setSavesFailure([&saves] { return saves.loadFailure(); });
  // The tag page pulls the failure text through the function set above, so it also has to rebuild
  // when the refresh state moves while the bookmarks stay the same.
  QObject::connect(&saves, &BookmarkList::refreshStateChanged, notes.tagPage(), &TagPageModel::rebuild);
  AppCommands& commands = context.shell.commands();
  QObject::connect(&notes, &NotesServices::openNote, &commands, &AppCommands::openNote);
  QObject::connect(&notes, &NotesServices::openTag, &commands, &AppCommands::openTag);
  QObject::connect(&notes, &NotesServices::openBookmark, &commands, &AppCommands::openBookmark);
  QObject::connect(&notes, &NotesServices::newNoteFailed, &data.toasts(),
                   [&toasts = data.toasts()](const QString& why) {
                     toasts.show(ToastStyle::error, QStringLiteral("Couldn't create the note: ") + why, 6);
                   });
  // Each activation refreshes the notes by their freshness rule.
  context.shell.lifecycle().registerStep(ActivationStep::refreshNotes,
                                         [&store = notes.store()] { store.refresh(false); });
}

// Defined here because the header only forward-declares NotesServices, and the unique_ptr needs
// the complete type to delete it.
NotesComposition::~NotesComposition() = default;

void NotesComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *services_); }

}  // namespace mivo
