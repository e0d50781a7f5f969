// LibraryMigrator: the one migrator behind the "Move my library" sheet. Copies a whole library
// from one backend to the other, family by family (media, saves, day dumps, records,
// collections), one job at a time (a survey that counts both sides, or a run that counts the
// source, copies and then counts the destination), publishes its phase, per-family progress, the
// item in hand, the failed items, the survey and the closing check, and keeps a checkpoint (the
// media map above all) so that an interrupted run sends nothing again. Nothing is deleted on
// either side: a run only reads the source and creates on the destination. Every survey and
// every run (the first, a resume, "Run again") compares what the source holds with what the
// destination holds and copies the difference, so units added at the source since an earlier run
// arrive too, and the counts say what is at the destination. A list
// cut short by the page cap leaves its family unfinished and is reported, its cursor kept for the
// next run; a page without a next cursor ends its list.
// Main thread only; the requests' network waits happen off it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include "Data/QmlInstance.hpp"

#include "SelfHost/Migration/MigrationCheckpoint.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "SelfHost/Migration/MigrationInventory.hpp"
#include "SelfHost/Migration/MigrationProgressModel.hpp"
#include "SelfHost/Migration/MigrationTypes.hpp"

namespace mivo {

class LibraryMigrator : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LibraryMigrator)
  QML_SINGLETON
  Q_PROPERTY(QString phase READ phaseName NOTIFY stateChanged)
  Q_PROPERTY(QString runningFamily READ runningFamilyName NOTIFY stateChanged)
  Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ isBusy NOTIFY stateChanged)
  Q_PROPERTY(QString currentItem READ currentItem NOTIFY currentItemChanged)
  Q_PROPERTY(QAbstractItemModel* progressModel READ progressModel CONSTANT)
  Q_PROPERTY(QVariantList errorRows READ errorRows NOTIFY errorsChanged)
  Q_PROPERTY(QString errorCountLine READ errorCountLine NOTIFY errorsChanged)
  Q_PROPERTY(bool hasSurvey READ hasSurvey NOTIFY surveyChanged)
  Q_PROPERTY(QString surveySummary READ surveySummary NOTIFY surveyChanged)
  Q_PROPERTY(bool hasVerification READ hasVerification NOTIFY verificationChanged)
  Q_PROPERTY(bool everythingArrived READ everythingArrived NOTIFY verificationChanged)
  Q_PROPERTY(QVariantList checkRows READ checkRows NOTIFY verificationChanged)
  Q_PROPERTY(QStringList notices READ notices NOTIFY noticesChanged)

 public:
  static LibraryMigrator* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<LibraryMigrator>(engine);
  }

  struct Phase {
    enum class Kind { running, failed, idle, surveying, ready, verifying, finished, cancelled };
    Kind kind = Kind::idle;
    MigrationFamily family = MigrationFamily::media;  // running
    QString message;                                  // failed
    bool operator==(const Phase&) const = default;
  };

  // What the migrator reads of the world.
  struct Environment {
    // The self-host endpoint, or none while the local server is not running.
    std::function<std::optional<MigrationEndpoint>()> selfHostedEndpoint;
    MigrationEndpoint cloudEndpoint;
    // Whether the cloud identity service has a signed-in user.
    std::function<bool()> cloudSignedIn;
    // The signed-in cloud user's ID token.
    std::function<QCoro::Task<QString>()> cloudToken;
    // The folder of the checkpoint files (the self-host library folder).
    std::function<QString()> checkpointFolder;
    // Told when a run starts (true) and ends (false): the local server is kept running meanwhile.
    std::function<void(bool)> holdServer;
    // The time zone identifier sent with every day.
    std::function<QString()> timeZone;
    int retryAfter429Ms = 3000;
    qint64 maxMediaBytes = 512LL * 1024 * 1024;
    int maxConcurrentTransfers = 3;
  };

  static constexpr int kPageSize = 100;
  static constexpr int kPageCap = 500;

  explicit LibraryMigrator(Environment environment, QObject* parent = nullptr);
  ~LibraryMigrator() override;

  // The sheet's operations; each is ignored while busy.
  Q_INVOKABLE void survey(const QString& direction);
  Q_INVOKABLE void start(const QString& direction);
  Q_INVOKABLE void retryFailed();
  Q_INVOKABLE void cancel();
  void survey(MigrationDirection direction);
  void start(MigrationDirection direction);

  // The text that blocks a direction, or none.
  std::optional<QString> preflightMessage(MigrationDirection direction) const;
  // (source, destination); throws MigrationHTTPError::unavailable.
  std::pair<MigrationEndpoint, MigrationEndpoint> endpoints(MigrationDirection direction) const;

  const Phase& phaseValue() const { return phase_; }
  bool isBusy() const;
  const FamilyProgressMap& progress() const { return progress_; }
  FamilyProgress progressOf(MigrationFamily family) const;
  const std::vector<MigrationItemError>& errors() const { return errors_; }
  const std::optional<MigrationDirection>& direction() const { return direction_; }
  const std::optional<MigrationSurvey>& surveyValue() const { return survey_; }
  const std::optional<MigrationVerification>& verification() const { return verification_; }
  const MigrationCheckpoint& checkpoint() const { return checkpoint_; }
  const std::set<MigrationFamily>& incompleteFamilies() const { return incomplete_; }
  int checkpointWrites() const { return saver_.writes(); }

  QString phaseName() const;
  QString runningFamilyName() const;
  QString failureMessage() const;
  QString currentItem() const { return currentItem_; }
  QVariantList progressRows() const;
  // The sheet's rows: refreshed at most every 100 ms while the counts move.
  QAbstractItemModel* progressModel() const { return rowsModel_.get(); }
  QVariantList errorRows() const;
  QString errorCountLine() const;
  bool hasSurvey() const { return survey_.has_value(); }
  QString surveySummary() const { return survey_ ? survey_->summary() : QString(); }
  bool hasVerification() const { return verification_.has_value(); }
  bool everythingArrived() const;
  // Whether some family counts units already at the destination.
  bool anythingThere() const;
  QVariantList checkRows() const;
  QStringList notices() const { return notices_; }

  // The progress operations of the passes.
  void setTotal(MigrationFamily family, int total);
  void markDone(MigrationFamily family);
  void markSkipped(MigrationFamily family);
  void markFinished(MigrationFamily family);
  void recordError(MigrationFamily family, const QString& itemID, const std::exception& error);
  // Asks for a checkpoint write (batched).
  void saveCheckpoint();
  // Writes the checkpoint now.
  void flushCheckpoint();

 Q_SIGNALS:
  void stateChanged();
  void currentItemChanged();
  void progressChanged();
  void errorsChanged();
  void surveyChanged();
  void verificationChanged();
  void noticesChanged();

 private:
  // How a walk through a paged list ended.
  struct Walk {
    bool complete = true;
  };
  using PageHandler = std::function<QCoro::Task<void>(QJsonArray)>;

  void prepare(MigrationDirection direction);
  void holdServer(bool held);
  void setPhase(Phase phase);
  void setCurrentItem(const QString& text);
  void setProgress(MigrationFamily family, FamilyProgress value);
  void copyProgressIntoCheckpoint() { checkpoint_.progress = progress_; }
  // Takes the source's counts as the survey; each family's total becomes its count, and done and
  // skipped are `present` (what the destination holds of it already).
  void takeSurvey(const LibraryInventory& source, const FamilyCounts& present);
  std::unique_ptr<MigrationHTTPClient> client(const MigrationEndpoint& endpoint) const;
  void reportCutShort(MigrationFamily family, const QString& path);

  QCoro::Task<void> surveyJob(MigrationDirection direction);
  QCoro::Task<void> runJob(MigrationDirection direction);
  QCoro::Task<void> run(MigrationDirection direction);

  QCoro::Task<Walk> forEachPage(MigrationHTTPClient& client, QString path, QString itemsKey,
                                std::optional<QString> cursorKey, PageHandler handler,
                                std::optional<MigrationFamily> family);
  // Counts and verification. `counting` shows the saves counted so far as the current item.
  QCoro::Task<LibraryInventory> takeInventory(MigrationHTTPClient& client, bool counting);
  // What the destination holds of the source as the run found it at its start.
  QCoro::Task<std::optional<MigrationVerification>> computeVerification(MigrationDirection direction);

  // The family passes; each answers whether its lists were read to their end.
  QCoro::Task<bool> copyMedia(MigrationHTTPClient& source, MigrationHTTPClient& destination);
  QCoro::Task<void> copyMediaPage(QJsonArray page, std::set<QString>& seen, MigrationHTTPClient& source,
                                  MigrationHTTPClient& destination);
  QCoro::Task<QString> transferMediaObject(QString id, QString mimeType, MigrationHTTPClient& source,
                                           MigrationHTTPClient& destination);
  QCoro::Task<bool> copyBookmarks(MigrationHTTPClient& source, MigrationHTTPClient& destination);
  QCoro::Task<void> copyBookmarkPage(QJsonArray page, const std::set<QString>& existing,
                                     MigrationHTTPClient& destination);
  QCoro::Task<bool> copyDayDumps(MigrationHTTPClient& source, MigrationHTTPClient& destination);
  QCoro::Task<void> copyDayDumpPage(QJsonArray page, const std::set<QString>& existing,
                                    MigrationHTTPClient& source, MigrationHTTPClient& destination,
                                    QString timeZone);
  // Sends what the destination's day lacks (the day itself when `exists` is false); answers
  // whether anything was sent.
  QCoro::Task<bool> copyDay(QString key, bool exists, QString timeZone, MigrationHTTPClient& source,
                            MigrationHTTPClient& destination);
  QCoro::Task<bool> copyRecords(MigrationHTTPClient& source, MigrationHTTPClient& destination);
  QCoro::Task<void> copyRecordPage(QJsonArray page, QString collection, const std::set<QString>& existing,
                                   MigrationHTTPClient& destination);
  QCoro::Task<bool> copyCustomCollections(MigrationHTTPClient& source, MigrationHTTPClient& destination);
  // One item of a pass: skipped when the destination holds it (`present`); else `copy` runs and
  // answers whether it had to send anything (no: the item was there whole, and counts as
  // skipped). Its success marks `doneKey` done, its failure (other than the cancel) is recorded
  // under `itemID`. The checkpoint is then saved. What the destination holds decides, never an
  // earlier run's done mark: a unit gone from the destination since is sent again.
  QCoro::Task<void> copyItem(MigrationFamily family, QString itemID, QString doneKey, bool present,
                             std::function<QCoro::Task<bool>()> copy);
  QCoro::Task<bool> copyFamily(MigrationFamily family, MigrationHTTPClient& source,
                               MigrationHTTPClient& destination);

  Environment env_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::shared_ptr<MigrationCancelToken> cancel_;
  Phase phase_;
  FamilyProgressMap progress_;
  QString currentItem_;
  std::vector<MigrationItemError> errors_;
  std::optional<MigrationDirection> direction_;
  std::optional<MigrationSurvey> survey_;
  std::optional<MigrationVerification> verification_;
  // The source as the running job found it at its start.
  std::optional<LibraryInventory> runSource_;
  MigrationCheckpoint checkpoint_;
  CheckpointSaver saver_;
  std::set<MigrationFamily> incomplete_;
  QStringList notices_;
  bool holding_ = false;
  QTimer rowsTimer_;
  std::unique_ptr<MigrationProgressModel> rowsModel_;
};

// The record collections a run copies, in order.
const QStringList& migratedRecordCollections();

// The path of a day's route `tail` ("ensure", "items"), the day's key one segment of it. Throws
// MigrationHTTPError::invalidURL for an empty key or one of dots only.
QString dayDumpPath(const QString& dayKey, const QString& tail);

}  // namespace mivo
