// BackupCoordinator: the application's side of the self-host server's encrypted backups. Keeps
// the "backup.*" settings and the last outcomes, decides when a backup is due (a check every
// 900 s, at the scheduled hour's latest occurrence, at most one attempt per 30 minutes), asks the
// server for a backup and mirrors the local set to the chosen destination, verifies (the server
// checks its local set, then the destination's copy is read back and compared with it) and
// restores (download into a fresh set folder, server restore from it, stop → exit → swap →
// launch; a damaged copy is refused in a plain sentence and changes nothing), and
// stores the recovery phrase, normalised, in the keychain. One operation at a time: the busy
// test and the switch to a busy phase happen before the first suspension. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "Backup/BackupServerHost.hpp"
#include "Backup/BackupSink.hpp"
#include "Backup/SelfHostBackupAPI.hpp"
#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

class BackupCoordinator : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Backup)
  QML_SINGLETON
  Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(QString phaseMessage READ phaseMessage NOTIFY phaseMessageChanged)
  Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
  Q_PROPERTY(QString destination READ destinationRaw NOTIFY destinationChanged)
  Q_PROPERTY(QString destinationLabel READ destinationLabel NOTIFY destinationLabelChanged)
  Q_PROPERTY(int scheduledHour READ scheduledHour WRITE setScheduledHour NOTIFY scheduledHourChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(bool statusNeedsAttention READ statusNeedsAttention NOTIFY statusNeedsAttentionChanged)
  Q_PROPERTY(QString verifyStatusText READ verifyStatusText NOTIFY verifyStatusTextChanged)
  Q_PROPERTY(bool verifyNeedsAttention READ verifyNeedsAttention NOTIFY verifyNeedsAttentionChanged)
  Q_PROPERTY(QString setupRequirement READ currentSetupRequirement NOTIFY setupRequirementChanged)
  Q_PROPERTY(QString setupMessage READ setupMessage NOTIFY setupMessageChanged)
  Q_PROPERTY(bool hasRecoveryPhrase READ hasRecoveryPhrase NOTIFY hasRecoveryPhraseChanged)
  Q_PROPERTY(bool isNewPhrase READ isNewPhrase NOTIFY isNewPhraseChanged)
  Q_PROPERTY(QVariantList destinationChoices READ destinationChoices CONSTANT)
  // The row of `destinationChoices` that holds `destination`; -1 for one not offered here.
  Q_PROPERTY(int destinationIndex READ destinationIndex NOTIFY destinationChanged)
  Q_PROPERTY(QVariantList asideLibraries READ asideLibraryRows NOTIFY asideLibrariesChanged)

 public:
  static BackupCoordinator* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<BackupCoordinator>(engine);
  }

  enum class Phase { idle, backingUp, restoring, verifying };
  Q_ENUM(Phase)

  using DriveSinkFactory = std::function<QCoro::Task<std::unique_ptr<BackupSink>>(bool interactive)>;
  struct Dependencies {
    UserDefaults& defaults;
    SelfHostBackupAPI& api;
    BackupServerHost& host;
    QThreadPool& pool;
    std::function<QDateTime()> now;                        // the clock; the system's when empty
    std::function<std::optional<QString>()> chooseFolder;  // the folder picker; none when cancelled
    DriveSinkFactory driveSink;                            // empty: Google Drive is not set up in this build
    std::function<std::optional<QString>()> driveSetupProblem;  // why Drive cannot work now
    int schedulerIntervalMs = 900 * 1000;
  };

  explicit BackupCoordinator(Dependencies dependencies, QObject* parent = nullptr);
  ~BackupCoordinator() override;

  // Scheduling.
  Q_INVOKABLE void reschedule();
  void startScheduler();
  bool isSchedulerRunning() const { return schedulerOn_; }
  bool isBackupDue(const QDateTime& now) const;
  std::optional<QDateTime> latestScheduledTime(const QDateTime& now) const;

  // Never fails to its caller; the outcome is recorded.
  QCoro::Task<void> runBackup(bool interactive);
  QCoro::Task<std::unique_ptr<BackupSink>> makeSink(bool interactive);
  // Throws BackupSinkError (notConfigured) with the user message.
  QCoro::Task<void> setRecoveryPhrase(QString phrase, bool isNewBackup);
  QCoro::Task<BackupVerifyResult> verify();
  // Answers what the restored library lacks because the backup no longer held it whole (empty
  // when it came back complete).
  QCoro::Task<QStringList> restore();
  void recordError(const QString& text);
  void recordSuccess();
  void recordVerifyResult(const BackupVerifyResult& result);
  static QString verifySummary(const BackupVerifyResult& result);
  // Re-reads whether a recovery phrase is stored (the keychain is read on the pool).
  QCoro::Task<void> refreshPhrasePresence();
  QCoro::Task<void> refreshSetupRequirements();
  std::optional<QString> setupRequirement(BackupDestination destination) const;

  // Settings actions.
  Q_INVOKABLE void backUpNow();
  // The settings picker's choice: asks for a folder, or connects Google Drive, before switching.
  Q_INVOKABLE void chooseDestination(const QString& raw);
  Q_INVOKABLE void refreshSetup();
  Q_INVOKABLE bool removeAsideLibrary(const QString& path);
  Q_INVOKABLE void refreshAsideLibraries();
  Q_INVOKABLE static QString hourLabel(int hour);

  Phase phase() const { return phase_; }
  QString phaseMessage() const { return phaseMessage_; }
  bool isBusy() const { return phase_ != Phase::idle; }
  BackupDestination destination() const { return destination_; }
  void setDestination(BackupDestination destination);
  QString destinationRaw() const { return rawValue(destination_); }
  QString destinationLabel() const { return label(destination_); }
  int scheduledHour() const { return scheduledHour_; }
  void setScheduledHour(int hour);
  const std::optional<QDateTime>& lastSuccessAt() const { return lastSuccessAt_; }
  const std::optional<QString>& lastError() const { return lastError_; }
  qint64 lastSizeBytes() const { return lastSizeBytes_; }
  const std::optional<QString>& lastManifest() const { return lastManifest_; }
  bool needsNewerServer() const { return needsNewerServer_; }
  const std::optional<QDateTime>& lastVerifiedAt() const { return lastVerifiedAt_; }
  bool lastVerifyOK() const { return lastVerifyOK_; }
  const std::optional<QString>& lastVerifySummary() const { return lastVerifySummary_; }
  const std::optional<QDateTime>& lastAttemptAt() const { return lastAttemptAt_; }
  bool hasRecoveryPhrase() const { return phraseStored_; }
  bool isNewPhrase() const { return !phraseStored_ && !lastSuccessAt_; }
  QString statusText() const;
  bool statusNeedsAttention() const;
  bool isOverdue() const;
  QString verifyStatusText() const;
  bool verifyNeedsAttention() const { return lastVerifiedAt_ && !lastVerifyOK_; }
  QString currentSetupRequirement() const { return setupRequirement(destination_).value_or(QString()); }
  QString setupMessage() const { return setupMessage_; }
  QVariantList destinationChoices() const;
  int destinationIndex() const;
  QVariantList asideLibraryRows() const { return asideRows_; }
  QString backupFolder() const;

  SelfHostBackupAPI& api() { return deps_.api; }
  QThreadPool& pool() { return deps_.pool; }

  // "2 hours ago"; "in 5 minutes" for a time ahead.
  static QString relativeTime(const QDateTime& time, const QDateTime& now);
  static QString byteCount(qint64 bytes);

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void phaseChanged();
  void phaseMessageChanged();
  void busyChanged();
  void destinationChanged();
  void destinationLabelChanged();
  void scheduledHourChanged();
  void statusTextChanged();
  void statusNeedsAttentionChanged();
  void verifyStatusTextChanged();
  void verifyNeedsAttentionChanged();
  void setupRequirementChanged();
  void setupMessageChanged();
  void hasRecoveryPhraseChanged();
  void isNewPhraseChanged();
  void asideLibrariesChanged();

 private:
  QDateTime now() const;
  void setPhase(Phase phase, QString message = {});
  void schedulerCheck();
  // Runs `operation` with the stored phrase; when the server refuses it and the phrase as typed
  // was kept, once more with that.
  template <class T, class Operation>
  QCoro::Task<T> withPhrase(QString phrase, Operation operation);
  QCoro::Task<void> finishDestinationChoice(BackupDestination chosen);

  Dependencies deps_;
  Phase phase_ = Phase::idle;
  QString phaseMessage_;
  std::optional<QDateTime> lastSuccessAt_;
  std::optional<QString> lastError_;
  qint64 lastSizeBytes_ = 0;
  std::optional<QString> lastManifest_;
  bool needsNewerServer_ = false;
  std::optional<QDateTime> lastVerifiedAt_;
  bool lastVerifyOK_ = false;
  std::optional<QString> lastVerifySummary_;
  QHash<BackupDestination, QString> setupRequirements_;
  BackupDestination destination_ = BackupDestination::none;
  int scheduledHour_ = 3;
  std::optional<QDateTime> lastAttemptAt_;
  bool phraseStored_ = false;
  QString setupMessage_;
  QVariantList asideRows_;
  QTimer scheduler_;
  bool schedulerOn_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Destination copies the last verification found damaged: the next backup uploads them again.
  QStringList damagedCopies_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
