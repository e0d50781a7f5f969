// CanvasService: the application's one store of the signed-in account's canvases, kept as
// records of the server's collection "canvases", newest `updatedAt` first. A load
// (loadRecordList) shows the cached canvases (at most 1000) before the server answers, then
// follows the server's pages to the end and replaces list and cache with them (a cut-short answer
// only adds and updates). A load captures the account and a generation at its start; after a
// reset or an account change it publishes nothing and writes no cache; while no server answers the
// cached canvases show without a load (showCached). At most one load runs; an
// unforced refresh of a non-empty list loads at most once per 120 s. Create and delete go
// through the core's offline mutation road (sent at once or queued). A change of the graph or
// the title is a write of the whole canvas over the version it started from: sent straight with
// the server's precondition "ifUpdatedAt"; a refusal (another device wrote the canvas meanwhile)
// reloads the list and writes the merge of both changes (canvasmerge::merge) over the newer
// version; a server that cannot be reached takes it through the outbox without precondition.
// Each write then updates list and cache; a failed one changes neither. What they change stays
// over the older copies of the loads that read the server before it (RecordListRuns): a new
// canvas from its listing on, and a write the outbox keeps until the server's listing shows it.
// It also hands the canvas pages the notes and saves they show, and asks the window to open a
// canvas. QML reaches it as the singleton "CanvasService" of module "Mivo.Canvas".
// Main thread only; blocking work runs on the request client's pool.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Canvas/CanvasGraphMerge.hpp"
#include "Canvas/MivoCanvas.hpp"
#include "Data/ConflictRefusal.hpp"
#include "Data/Note.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/RecordListLoader.hpp"
#include "Data/ServiceError.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

class PendingCreates;
class PendingSaves;

class V2DynamicAPI;
class V2ProductionAPIClient;
class BookmarkSQLiteStore;
class UserDefaults;

inline constexpr const char* kCanvasesCollection = "canvases";

class CanvasServiceError : public ServiceError {
 public:
  enum class Case { notAuthenticated, notFound, keepsChanging };
  explicit CanvasServiceError(Case c) : ServiceError(text(c)), case_(c) {}
  Case errorCase() const { return case_; }
  QString localizedDescription() const { return QString::fromUtf8(what()); }

 private:
  static const char* text(Case c) {
    switch (c) {
      case Case::notAuthenticated:
        return "Not signed in";
      case Case::notFound:
        return "Canvas not found";
      case Case::keepsChanging:
        return "The canvas kept changing on another device; your change was not saved yet.";
    }
    return "";
  }
  Case case_;
};

// What a write of a canvas started from: the graph and server version its editor showed.
struct CanvasWriteBase {
  canvasmerge::Graph graph;
  std::optional<double> version;
};

class CanvasService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int count READ count NOTIFY canvasesChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(bool isLibraryLoading READ isLibraryLoading NOTIFY libraryChanged)
  Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY loadFailureChanged)

 public:
  struct Dependencies {
    V2DynamicAPI& dynamic;
    V2ProductionAPIClient& client;  // the list requests, the offline mutation road, the account
    BookmarkSQLiteStore& cache;
    std::function<double()> now = nullptr;  // seconds since 1970; the system clock when null
    // What the pages show and the arranger describes: the notes and saves held in memory, and
    // whether either store is loading.
    std::function<const std::vector<Note>&()> notes = nullptr;
    std::function<BookmarkRows()> bookmarks = nullptr;
    std::function<bool()> libraryLoading = nullptr;
    // Ask's reply text for one question without history (the arranger's model call).
    std::function<QCoro::Task<QString>(QString)> ask = nullptr;
    // The user's settings the canvas editor keeps (snap to grid); none in tests.
    UserDefaults* defaults = nullptr;
    // The writes the quit waits for; none in tests.
    PendingSaves* saves = nullptr;
    // Where a new canvas kept for a server that did not answer is told; none in tests.
    PendingCreates* creates = nullptr;
    // Why the notes' and the saves' last loads failed while each holds nothing (empty when they
    // did not); none: they did not.
    std::function<QString()> notesFailure = nullptr;
    std::function<QString()> savesFailure = nullptr;
  };

  static constexpr double kRefreshTTL = 120;
  static constexpr int kPageSize = 100;
  static constexpr std::size_t kMaxListedRecords = 100000;
  static constexpr int kCachedRecordLimit = 1000;
  static constexpr int kWriteAttempts = kConflictTries;

  explicit CanvasService(Dependencies deps, QObject* parent = nullptr);
  ~CanvasService() override;
  static CanvasService* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<CanvasService>(engine); }

  const std::vector<MivoCanvas>& canvases() const { return canvases_; }
  int count() const { return static_cast<int>(canvases_.size()); }
  bool isLoading() const { return isLoading_; }
  // Why the last load ended without the server's list (its failure's sentence), until a load
  // succeeds or the list is reset; empty otherwise. An empty list says this, not "no canvases".
  QString loadFailure() const { return loadFailure_; }
  std::optional<double> lastRefreshedAt() const { return lastRefreshedAt_; }
  double now() const;
  PendingSaves* pendingSaves() const { return deps_.saves; }

  const std::vector<Note>& notes() const;
  BookmarkRows bookmarks() const;
  bool isLibraryLoading() const { return deps_.libraryLoading && deps_.libraryLoading(); }
  QString notesFailure() const { return deps_.notesFailure ? deps_.notesFailure() : QString(); }
  QString savesFailure() const { return deps_.savesFailure ? deps_.savesFailure() : QString(); }
  const std::function<QCoro::Task<QString>(QString)>& ask() const { return deps_.ask; }
  UserDefaults* defaults() const { return deps_.defaults; }

  // Starts a load unless one runs or (unforced) a non-empty list is under 120 s old.
  Q_INVOKABLE void refresh(bool force = false);
  // Awaits the running load, if any.
  QCoro::Task<void> waitForLoad();
  // Forgets the list and the refresh time; the running load publishes nothing.
  Q_INVOKABLE void reset();
  // While no server answers (the local server starts or is away): publishes the cached canvases
  // over an empty list while no load runs, not refreshed (RecordListRuns::showCached). Never throws.
  QCoro::Task<void> showCached();
  // reset() unless the list is what the cache showed for `owner` while no server answered.
  void resetUnlessOwnedBy(const std::optional<QString>& owner);

  std::optional<MivoCanvas> canvasById(const QString& id) const;
  // Until canvas `id` is listed (came), `limit` passes (timedOut) or this service goes (ended: its
  // destruction resumes the waiting coroutine first).
  QCoro::Task<SignalWait> untilListed(QString id, std::chrono::milliseconds limit);
  // The canvas's title as shown: trimmed of spaces, "Untitled" when blank; empty when unknown.
  Q_INVOKABLE QString displayTitle(const QString& id) const;

  // Returns the new canvas's id (a lower-case UUID); throws CanvasServiceError notAuthenticated
  // without an account, else the mutation road's error.
  QCoro::Task<QString> createCanvas(QString title);
  // Write over `base` (the listed copy when none) and answer the canvas as stored. Throw
  // CanvasServiceError notFound for a canvas not in the list (or gone when reloaded), keepsChanging
  // when refused after kWriteAttempts merges, else the mutation's error.
  QCoro::Task<MivoCanvas> updateGraph(QString canvasId, std::vector<CanvasNode> nodes,
                                      std::vector<CanvasConnection> connections,
                                      std::optional<CanvasWriteBase> base = std::nullopt);
  QCoro::Task<MivoCanvas> renameCanvas(QString canvasId, QString title);
  QCoro::Task<void> deleteCanvas(QString canvasId);

  // One canvas into the list (replacing its id), newest first, equal times in their order.
  void upsertLocal(MivoCanvas canvas);
  // Writes the canvas to the current account's cache; throws the cache's error.
  QCoro::Task<void> persistToCache(MivoCanvas canvas);

  // Asks the window to open the canvas.
  Q_INVOKABLE void open(const QString& id) { Q_EMIT openCanvas(id); }

 public Q_SLOTS:
  // The notes or saves (or their loading state) changed.
  void libraryDidChange() { Q_EMIT libraryChanged(); }

 Q_SIGNALS:
  void canvasesChanged();
  void isLoadingChanged();
  void loadFailureChanged();
  void libraryChanged();
  void openCanvas(const QString& id);

 private:
  struct Write {
    std::optional<canvasmerge::Graph> graph;  // the new graph, if it changes
    std::optional<QString> title;             // the new title, if it changes
    std::optional<CanvasWriteBase> base;
  };
  void startLoad();
  // The cache's side of a load: the collection, its limit, the order, the shown list and the publish.
  RecordListSource<MivoCanvas> cachedSource();
  QCoro::Task<void> loadAfresh();
  QCoro::Task<MivoCanvas> writeCanvas(QString canvasId, Write write);
  // The straight PATCH over `version`: the server's new version (none when its answer has none).
  QCoro::Task<std::optional<double>> patchStraight(QString canvasId, MivoCanvas canvas,
                                                   std::optional<double> version);
  // Through the offline mutation road: sent, or kept in the outbox.
  QCoro::Task<MivoCore::FfiMutationOutcome> patchCanvas(QString canvasId, QString title, MivoCanvas canvas);
  QCoro::Task<void> persistQuietly(MivoCanvas canvas);
  void publish(std::vector<MivoCanvas> canvases);
  void setLoading(bool loading);
  void setLoadFailure(QString failure);

  Dependencies deps_;
  std::vector<MivoCanvas> canvases_;
  bool isLoading_ = false;
  QString loadFailure_;
  std::optional<double> lastRefreshedAt_;
  RecordListRuns<MivoCanvas> loads_{[this](bool loading) { setLoading(loading); }};
};

}  // namespace mivo
