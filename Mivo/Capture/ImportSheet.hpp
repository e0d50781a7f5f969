// ImportSheet: the bookmark import screen's state and actions, QML singleton `Import`, kept for
// the life of the application so that a run goes on while the screen is closed. A source (Chrome's
// Default profile, a chosen Safari property list, a Raindrop.io, HTML or CSV export, or a dropped
// file) is read on the pool into the import queue; "Import All" saves the queued items through
// `save` in batches, in order, the item's folder as the save's note, and ends with a summary
// counted against the items of that run. A load that was cancelled or replaced changes nothing.
// The run is recorded on disk after each batch (ImportRunRecord): a run stopped midway (a crash,
// a quit) is offered at the next start ("interrupted*"), and "Continue Import" saves the links not
// yet handled, skipping those the library already holds. Each link's create carries a key made
// from the run and the link's position, so a link of the batch a stop cut short is answered with
// the save already made for it, never saved twice. A run whose own server gave no answer waits
// for it (the window says so) and goes on from the first link not answered, sending the same
// keys; a run whose server cannot be reached otherwise, or cannot store the links (its disk is
// full), stops there and is offered the same way, with the reason as the sheet's error.
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Bookmarks/BookmarkCreation.hpp"
#include "Capture/ImportPreviewModel.hpp"
#include "Capture/ImportReaders.hpp"
#include "Capture/ImportRunRecord.hpp"
#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"

class QThreadPool;

namespace mivo {

class PendingCreates;

class ImportSheet : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Import)
  QML_SINGLETON
  Q_PROPERTY(mivo::ImportPreviewModel* preview READ preview CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QString selectedSource READ selectedSourceLabel NOTIFY selectedSourceChanged)
  Q_PROPERTY(bool isLoadingSource READ isLoadingSource NOTIFY isLoadingSourceChanged)
  Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
  Q_PROPERTY(int done READ done NOTIFY doneChanged)
  Q_PROPERTY(int total READ total NOTIFY totalChanged)
  Q_PROPERTY(int percent READ percent NOTIFY percentChanged)
  Q_PROPERTY(QString result READ result NOTIFY resultChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  // A run left unfinished by an earlier start: how many links it saved and how many are left.
  Q_PROPERTY(int interruptedSaved READ interruptedSaved NOTIFY interruptedSavedChanged)
  Q_PROPERTY(int interruptedRemaining READ interruptedRemaining NOTIFY interruptedRemainingChanged)
  Q_PROPERTY(int interruptedTotal READ interruptedTotal NOTIFY interruptedTotalChanged)

 public:
  // Saves a batch of links; one outcome per link, in order.
  using SaveLinks = std::function<QCoro::Task<std::vector<BookmarkCreation>>(std::vector<NewBookmark>)>;
  // The file the user picks in an open panel with `message`, of the `filter` kinds; none when
  // the panel was cancelled.
  using ChooseFile = std::function<std::optional<QString>(const QString& message, const QString& filter)>;
  // How a run sends its links: `batch` at a time, the record written after each, and `pause`
  // after every link at an even position that was sent. The user's own server takes a run at its
  // pace; a cloud account's run keeps to one link at a time with a 0.5 s pause.
  static constexpr int kBatch = 200;
  // A run gives the heap's freed pages back to the system after every this many links, and at its end.
  static constexpr int kLinksBetweenHeapReleases = 2000;
  struct Pacing {
    int batch = kBatch;
    std::chrono::milliseconds pause{0};
  };
  static Pacing cloudPacing() { return {1, std::chrono::milliseconds(500)}; }
  struct Dependencies {
    SaveLinks save;
    ChooseFile chooseFile;
    QThreadPool& pool;
    QString configHome;              // where the browsers keep their profiles
    std::function<Pacing()> pacing;  // read as each run starts; none: Pacing{}
    ImportLimits limits;
    QString recordFolder;  // where the run in progress is recorded; empty: nowhere
    // The links the library holds once it has loaded (those of the newest saves at least); none:
    // a continued run skips nothing.
    std::function<QCoro::Task<QSet<QString>>()> savedLinks = nullptr;
    // Where a run whose user's own server gave no answer waits for it, telling the window, and
    // then goes on; none: the run stops there and is offered as interrupted.
    PendingCreates* creates = nullptr;
  };

  explicit ImportSheet(Dependencies dependencies, QObject* parent = nullptr);
  // A pause of the import's pace ends with the sheet, which the run under way then ends with.
  ~ImportSheet() override;
  static ImportSheet* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<ImportSheet>(engine); }

  ImportPreviewModel* preview() { return &preview_; }
  const ImportLinks& items() const { return *items_; }
  int count() const { return static_cast<int>(items_->size()); }
  std::optional<ImportSource> selectedSource() const { return selectedSource_; }
  QString selectedSourceLabel() const {
    return selectedSource_ ? importSourceLabel(*selectedSource_) : QString();
  }
  bool isLoadingSource() const { return isLoadingSource_; }
  bool isImporting() const { return isImporting_; }
  int done() const { return done_; }
  int total() const { return total_; }
  int percent() const;
  QString result() const { return result_.value_or(QString()); }
  QString error() const { return error_.value_or(QString()); }
  int interruptedSaved() const { return interrupted_ ? interrupted_->saved : 0; }
  int interruptedRemaining() const {
    return interrupted_ ? static_cast<int>(interrupted_->items->size()) - interrupted_->handled : 0;
  }
  int interruptedTotal() const { return interrupted_ ? static_cast<int>(interrupted_->items->size()) : 0; }

  // A source button, by its label.
  Q_INVOKABLE void select(const QString& label);
  // A dropped file (a local file URL); the extension decides between CSV and HTML.
  Q_INVOKABLE void dropFile(const QUrl& url);
  Q_INVOKABLE void chooseFile();
  Q_INVOKABLE void startOver();
  Q_INVOKABLE void cancelLoading() { startOver(); }
  Q_INVOKABLE void startImport();
  // The interrupted run: its remaining links are saved, or it is forgotten.
  Q_INVOKABLE void continueImport();
  Q_INVOKABLE void discardInterrupted();

  // The loads behind the buttons; each replaces the one running.
  QCoro::Task<void> loadBrowser(ImportSource source);
  QCoro::Task<void> loadFile(QString path, std::optional<ImportSource> source);
  QCoro::Task<void> runImport();
  QCoro::Task<void> resumeImport();

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void countChanged();
  void selectedSourceChanged();
  void isLoadingSourceChanged();
  void isImportingChanged();
  void doneChanged();
  void totalChanged();
  void percentChanged();
  void resultChanged();
  void errorChanged();
  void interruptedSavedChanged();
  void interruptedRemainingChanged();
  void interruptedTotalChanged();

 private:
  QCoro::Task<void> load(ImportSource source, std::function<std::vector<ImportedBookmark>()> read,
                         QString emptyMessage);
  QCoro::Task<void> run(ImportRun record, QSet<QString> skipped);
  void releaseHeapLater();
  // The idempotency key of the create of the link at `position` of run `runId`.
  static QString requestKey(const QString& runId, int position);

  Dependencies deps_;
  ImportPreviewModel preview_;
  // The queue; a run started from it shares it rather than copying it.
  ImportItems items_ = std::make_shared<const ImportLinks>();
  std::optional<ImportSource> selectedSource_;
  bool isLoadingSource_ = false;
  bool isImporting_ = false;
  int done_ = 0;
  int total_ = 0;
  std::optional<QString> result_;
  std::optional<QString> error_;
  quint64 loadGeneration_ = 0;
  quint64 runGeneration_ = 0;
  ImportRunRecord record_;
  std::optional<ImportRun> interrupted_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
