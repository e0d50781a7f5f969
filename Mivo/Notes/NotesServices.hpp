// The notes side of the application, built once by the composition root over the real data
// services: the notes store, the link graph, the daily note, the Markdown importer and the
// models of the notes list, the archive and the backlinks panels. QML reaches them through the
// singleton "Notes" of module "Mivo.Notes". Main thread only.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

#include "Bookmarks/Bookmark.hpp"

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

class NotesServices : public QObject {
  Q_OBJECT
  Q_PROPERTY(mivo::NotesListModel* list READ list CONSTANT)
  Q_PROPERTY(mivo::ArchivedNotesModel* archive READ archive CONSTANT)

 public:
  struct Context {
    V2ProfileDataAPI& api;
    V2ProductionAPIClient& client;
    BookmarkSQLiteStore& cache;
    SearchIndex& searchIndex;
    QThreadPool& pool;
    std::function<const std::vector<Bookmark>&()> bookmarks;
  };

  explicit NotesServices(Context context, QObject* parent = nullptr);
  ~NotesServices() override;

  NoteService& store() { return *store_; }
  LinkGraphService& graph() { return *graph_; }
  DailyNoteService& daily() { return *daily_; }
  MarkdownImporter& importer() { return *importer_; }
  NotesListModel* list() { return list_.get(); }
  ArchivedNotesModel* archive() { return archive_.get(); }

  // A backlinks model of one target ("note" or "bookmark"), owned by the caller (QML).
  Q_INVOKABLE mivo::BacklinksModel* backlinks(const QString& kind, const QString& id);
  // Imports the files (local paths or file URLs) and asks for the first created note to open.
  Q_INVOKABLE void importMarkdown(const QStringList& files);

  // Registers this object as the singleton "Notes" of module "Mivo.Notes".
  void registerWithQml();

 public Q_SLOTS:
  // The saves changed: backlink titles and snippets follow.
  void savesChanged();

 Q_SIGNALS:
  void bookmarksChanged();
  // A note should open (after an import or a creation elsewhere).
  void openNote(const QString& id);

 private:
  std::unique_ptr<NoteService> store_;
  std::unique_ptr<LinkGraphService> graph_;
  std::unique_ptr<DailyNoteService> daily_;
  std::unique_ptr<MarkdownImporter> importer_;
  std::unique_ptr<NotesListModel> list_;
  std::unique_ptr<ArchivedNotesModel> archive_;
};

}  // namespace mivo
