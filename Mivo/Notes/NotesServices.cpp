/*
 * Builds the notes area's services and models over one store and ties them together. Changes of
 * the bookmarks come in through savesChanged() and go on as one signal to the models that follow
 * them; requests to open something leave as signals. It also owns the editors lent to QML, passes
 * a quit or flush request on to them, and opens the first note of an import.
 */
#include "Notes/NotesServices.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>

#include "Data/PendingSaves.hpp"
#include "Notes/ArchivedNotesModel.hpp"
#include "Notes/BacklinksModel.hpp"
#include "Notes/DailyNoteService.hpp"
#include "Notes/LinkGraphService.hpp"
#include "Notes/MarkdownImporter.hpp"
#include "Notes/NewNoteRequests.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NotePropertyWriter.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesListModel.hpp"
#include "Notes/QueryBlockEvaluator.hpp"
#include "Notes/TagPageModel.hpp"
#include "Notes/TemplatePickerModel.hpp"

namespace mivo {

NotesServices::NotesServices(Context context, QObject* parent)
    : QObject(parent),
      chooseMarkdownFiles_(std::move(context.chooseMarkdownFiles)),
      chooseExportPath_(std::move(context.chooseExportPath)) {
  // `context.bookmarks` is copied rather than moved, because the graph, the tag page and the query
  // evaluator below take it too.
  NoteService::Dependencies storeDeps{context.api, context.client, context.cache, context.searchIndex,
                                      context.bookmarks};
  storeDeps.saves = context.saves;
  storeDeps.creates = context.creates;
  store_ = std::make_unique<NoteService>(std::move(storeDeps));
  NoteService& store = *store_;
  graph_ = std::make_unique<LinkGraphService>(
      [&store]() -> const std::vector<Note>& { return store.notes(); }, context.bookmarks);
  daily_ = std::make_unique<DailyNoteService>(store);
  importer_ = std::make_unique<MarkdownImporter>(store, context.pool);
  propertyWriter_ = std::make_unique<NotePropertyWriter>(store);
  newNotes_ = std::make_unique<NewNoteRequests>(store);
  // The id is stored before the signals go out, so a page that opens during openNote can already
  // claim the focus through takeTitleFocus().
  connect(newNotes_.get(), &NewNoteRequests::opened, this, [this](const QString& id) {
    titleFocus_ = id;
    Q_EMIT openNote(id);
    Q_EMIT titleFocusRequested(id);
  });
  connect(newNotes_.get(), &NewNoteRequests::failed, this, &NotesServices::newNoteFailed);
  list_ = std::make_unique<NotesListModel>(store, *newNotes_);
  archive_ = std::make_unique<ArchivedNotesModel>(store);
  templatePicker_ = std::make_unique<TemplatePickerModel>(store);
  tagPage_ = std::make_unique<TagPageModel>(store, context.bookmarks);
  connect(this, &NotesServices::bookmarksChanged, tagPage_.get(), &TagPageModel::rebuild);
  connect(tagPage_.get(), &TagPageModel::openNote, this, &NotesServices::openNote);
  queryEvaluator_ = std::make_unique<QueryBlockEvaluator>(
      [&store]() -> const std::vector<Note>& { return store.notes(); }, context.bookmarks, context.pool);
  connect(&store, &NoteService::notesChanged, queryEvaluator_.get(), &QueryBlockEvaluator::notesChanged);
  connect(this, &NotesServices::bookmarksChanged, queryEvaluator_.get(), &QueryBlockEvaluator::savesChanged);
  // Ahead of the shutdown steps (connected later), so the saves leave while the server runs.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &NotesServices::quitting);
  // A request to flush the pending saves takes the same path as quitting: every open editor
  // flushes.
  if (context.saves) connect(context.saves, &PendingSaves::flushRequested, this, &NotesServices::quitting);
}

NotesServices::~NotesServices() {
  // Editors hold references to the store and the property writer, so they are destroyed here,
  // before any member goes.
  released_.clear();
  editors_.clear();
}

BacklinksModel* NotesServices::backlinks(const QString& kind, const QString& id) {
  // Every call makes a new model. The engine collects it once unused, and its connection to this
  // object ends with it.
  auto* model = new BacklinksModel(*store_, *graph_);  // owned by the QML engine
  QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
  connect(this, &NotesServices::bookmarksChanged, model, &BacklinksModel::rebuild);
  model->setTargetKind(kind);
  model->setTargetId(id);
  return model;
}

NoteEditorViewModel* NotesServices::editor() {
  // The vector may move its elements as it grows, but the editor itself stays where it is, so the
  // pointer returned stays good until releaseEditor().
  auto& model = editors_.emplace_back(std::make_unique<NoteEditorViewModel>(*store_, *propertyWriter_));
  // Without a parent QML would take it for its own and collect it while its view still shows it.
  QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
  connect(this, &NotesServices::quitting, model.get(), &NoteEditorViewModel::flush);
  model->setExportPathChooser(chooseExportPath_);
  model->setAgentPort(agents_);
  model->setQueryEvaluator(queryEvaluator_.get());
  return model.get();
}

// An editor not in the list, such as null or one already released, is ignored. Otherwise its edits
// are flushed first, and the object lives on until the event loop's next turn, so that the calls
// now running on it can finish.
void NotesServices::releaseEditor(NoteEditorViewModel* editor) {
  const auto it =
      std::find_if(editors_.begin(), editors_.end(),
                   [editor](const std::unique_ptr<NoteEditorViewModel>& e) { return e.get() == editor; });
  if (it == editors_.end()) return;
  editor->flush();
  const bool first = released_.empty();
  released_.push_back(std::move(*it));
  editors_.erase(it);
  // Only the first release of a batch sets the timer; editors released before it fires are cleared
  // along with it.
  if (first) QTimer::singleShot(0, this, [this] { released_.clear(); });
}

void NotesServices::savesChanged() { Q_EMIT bookmarksChanged(); }

void NotesServices::setMapOfContent(MapOfContentPort* port) { tagPage_->setMapOfContent(port); }

void NotesServices::setAgentPort(NoteAgentPort* port) {
  agents_ = port;
  // Reaches the editors already open; later ones get the port from editor().
  for (const auto& editor : editors_) editor->setAgentPort(port);
}

void NotesServices::importMarkdown(const QStringList& files) {
  QStringList paths;
  for (const QString& file : files) {
    const QUrl url(file);
    paths << (url.isLocalFile() ? url.toLocalFile() : file);
  }
  // The import runs on after this method returns. The lambda captures nothing, since the lambda
  // itself is gone by then, while parameters live in the coroutine. The guarded pointer tells
  // afterwards whether this object still exists.
  [](QPointer<NotesServices> self, QStringList chosen) -> QCoro::Task<void> {
    const MarkdownImportResult result = co_await self->importer_->importFiles(std::move(chosen));
    if (self && !result.createdIds.isEmpty()) co_await self->openWhenListed(result.createdIds.first());
  }(QPointer<NotesServices>(this), std::move(paths));
}

void NotesServices::presentImportPanel() {
  if (!chooseMarkdownFiles_) return;
  const QStringList files = chooseMarkdownFiles_();
  // An empty choice, as from a cancelled panel, imports nothing.
  if (!files.isEmpty()) importMarkdown(files);
}

void NotesServices::newNote() { newNotes_->press(); }

// Grants the focus once: the id is cleared, so a second call for the same note gets false. The
// empty id is refused first, as it would equal a cleared one.
bool NotesServices::takeTitleFocus(const QString& noteId) {
  if (noteId.isEmpty() || noteId != titleFocus_) return false;
  titleFocus_.clear();
  return true;
}

// Waits up to a second for the note to appear in the list, then asks to open it even if it has
// not.
QCoro::Task<void> NotesServices::openWhenListed(QString id) {
  const QPointer<NotesServices> self(this);
  // The store goes before this object does: an ended wait finds nothing left to open the note in.
  if (co_await store_->untilListed(id, std::chrono::seconds(1)) == SignalWait::ended) co_return;
  if (self) Q_EMIT openNote(id);
}

}  // namespace mivo
