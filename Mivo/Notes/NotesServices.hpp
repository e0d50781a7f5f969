// The notes side of the application, built once by the composition root over the real data
// services: the notes store, the link graph, the daily note, the Markdown importer and the
// models of the notes list, the archive and the backlinks panels. QML reaches them through the
// singleton "Notes" of module "Mivo.Notes". Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

class V2ProfileDataAPI;
class V2ProductionAPIClient;
class BookmarkSQLiteStore;
class SearchIndex;
class NoteService;
class LinkGraphService;
class DailyNoteService;
class MarkdownImporter;
class NotesListModel;
class ArchivedNotesModel;
class BacklinksModel;
class NoteEditorViewModel;
class NotePropertyWriter;
class TemplatePickerModel;
class TagPageModel;
class MapOfContentPort;
class NoteAgentPort;
class QueryBlockEvaluator;
class NewNoteRequests;
class PendingCreates;
class PendingSaves;

class NotesServices : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("Notes/TemplatePickerModel.hpp")
  Q_MOC_INCLUDE("Notes/TagPageModel.hpp")
  QML_NAMED_ELEMENT(Notes)
  QML_SINGLETON
  Q_PROPERTY(mivo::NotesListModel* list READ list CONSTANT)
  Q_PROPERTY(mivo::ArchivedNotesModel* archive READ archive CONSTANT)
  // The "New from Template" sheet's list and creation.
  Q_PROPERTY(mivo::TemplatePickerModel* templatePicker READ templatePicker CONSTANT)
  // The tag page on screen (one at a time).
  Q_PROPERTY(mivo::TagPageModel* tagPage READ tagPage CONSTANT)

 public:
  struct Context {
    V2ProfileDataAPI& api;
    V2ProductionAPIClient& client;
    BookmarkSQLiteStore& cache;
    SearchIndex& searchIndex;
    QThreadPool& pool;
    std::function<BookmarkRows()> bookmarks;
    // The platform's modal open panel for Markdown files; an empty list when cancelled.
    std::function<QStringList()> chooseMarkdownFiles = nullptr;
    // The platform's save panel "Export Note" for a suggested file name; empty when cancelled.
    std::function<QString(const QString&)> chooseExportPath = nullptr;
    // The writes the quit waits for; their flush sends every editor's pending save.
    PendingSaves* saves = nullptr;
    // Where a new note waits for the user's own server when it gave no answer.
    PendingCreates* creates = nullptr;
  };

  explicit NotesServices(Context context, QObject* parent = nullptr);
  ~NotesServices() override;
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static NotesServices* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<NotesServices>(engine); }

  NoteService& store() { return *store_; }
  LinkGraphService& graph() { return *graph_; }
  DailyNoteService& daily() { return *daily_; }
  MarkdownImporter& importer() { return *importer_; }
  NotePropertyWriter& propertyWriter() { return *propertyWriter_; }
  NotesListModel* list() { return list_.get(); }
  ArchivedNotesModel* archive() { return archive_.get(); }
  TemplatePickerModel* templatePicker() { return templatePicker_.get(); }
  TagPageModel* tagPage() { return tagPage_.get(); }
  QueryBlockEvaluator& queryEvaluator() { return *queryEvaluator_; }
  // The generator behind the tag page's "Generate MOC"; kept by the caller, which outlives this.
  void setMapOfContent(MapOfContentPort* port);
  // The command-line agents behind every editor's agent panel; kept by the caller, which
  // outlives this.
  void setAgentPort(NoteAgentPort* port);

  // A backlinks model of one target ("note" or "bookmark"), owned by the caller (QML).
  Q_INVOKABLE mivo::BacklinksModel* backlinks(const QString& kind, const QString& id);
  // A new note editor's view model, owned here until its view releases it (or this object goes,
  // editors before the store they save to); its pending save leaves on quit and on release.
  Q_INVOKABLE mivo::NoteEditorViewModel* editor();
  // The view of `editor` is gone: the pending save leaves and the editor is destroyed on the
  // next turn of the event loop (its view's bindings may still read it until then).
  Q_INVOKABLE void releaseEditor(mivo::NoteEditorViewModel* editor);
  int editorCount() const { return static_cast<int>(editors_.size()); }
  // Imports the files (local paths or file URLs) and asks for the first created note to open.
  Q_INVOKABLE void importMarkdown(const QStringList& files);
  // The "Import Notes from Markdown..." command: the open panel, then the import.
  Q_INVOKABLE void presentImportPanel();
  // The "New Note" command: an empty note, opened once the store lists it (or after about 1 s);
  // a press while one is being made, or a moment after, opens that one (NewNoteRequests).
  Q_INVOKABLE void newNote();
  // The note a "New Note" press opened takes the keys typed next in its title: true once, for
  // that note, when its editor asks.
  Q_INVOKABLE bool takeTitleFocus(const QString& noteId);
  // Asks the window to open a note or a tag's page.
  Q_INVOKABLE void open(const QString& noteId) { Q_EMIT openNote(noteId); }
  Q_INVOKABLE void showTag(const QString& tag) { Q_EMIT openTag(tag); }
  Q_INVOKABLE void openSave(const QString& bookmarkId) { Q_EMIT openBookmark(bookmarkId); }

 public Q_SLOTS:
  // The saves changed: backlink titles and snippets follow.
  void savesChanged();

 Q_SIGNALS:
  void bookmarksChanged();
  // A note should open (after an import, a click in a list or a backlink).
  void openNote(const QString& id);
  void openTag(const QString& tag);
  // A save should open (a link in a note).
  void openBookmark(const QString& id);
  // The application is quitting: every editor sends its pending save now.
  void quitting();
  // A "New Note" press opened `id`: its editor, when shown, takes the focus (takeTitleFocus).
  void titleFocusRequested(const QString& id);
  // A "New Note" press made no note: `message` says why in words.
  void newNoteFailed(const QString& message);

 private:
  QCoro::Task<void> openWhenListed(QString id);

  std::function<QStringList()> chooseMarkdownFiles_;
  std::function<QString(const QString&)> chooseExportPath_;
  std::unique_ptr<NoteService> store_;
  std::unique_ptr<LinkGraphService> graph_;
  std::unique_ptr<DailyNoteService> daily_;
  std::unique_ptr<MarkdownImporter> importer_;
  std::unique_ptr<NotePropertyWriter> propertyWriter_;
  std::unique_ptr<NewNoteRequests> newNotes_;
  QString titleFocus_;  // the note whose editor takes the focus next
  std::unique_ptr<NotesListModel> list_;
  std::unique_ptr<ArchivedNotesModel> archive_;
  std::unique_ptr<TemplatePickerModel> templatePicker_;
  std::unique_ptr<TagPageModel> tagPage_;
  std::unique_ptr<QueryBlockEvaluator> queryEvaluator_;
  NoteAgentPort* agents_ = nullptr;
  // Last, so destroyed first: their final saves still find the store.
  std::vector<std::unique_ptr<NoteEditorViewModel>> editors_;
  std::vector<std::unique_ptr<NoteEditorViewModel>> released_;
};

}  // namespace mivo
