/*
 * Runs backup, verification and restore of a self-hosted library, each as a coroutine that moves
 * phase_ away from idle and back, so that one operation at a time is under way. A backup has the
 * server write an encrypted set into the local backup folder and then mirrors that set to the
 * chosen destination. A restore takes the opposite path through a fresh folder and swaps the
 * result in while the server is stopped. Settings and past outcomes live in UserDefaults, are read
 * once in the constructor, and feed the status texts, which the UI reads again on changed(). A
 * self-arming timer starts the daily run. Coroutines copy alive_ before they wait and test it
 * before they touch members again.
 */
#include "Backup/BackupCoordinator.hpp"

#include "Data/CountText.hpp"
#include "Data/UserCharacters.hpp"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <cmath>

#include "Backup/BackupFolderRule.hpp"
#include "Backup/BackupLibrarySwap.hpp"
#include "Backup/BackupMirror.hpp"
#include "Backup/LocalFolderBackupSink.hpp"
#include "Data/AppLog.hpp"
#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

namespace {

// Handed to each BackupMirror built here, so upload, copy check and download share the same limit.
constexpr int kMaxTransfers = 4;
const QString kMiddleDot = QStringLiteral(" \u00B7 ");

QString key(const char* name) { return QString::fromLatin1(name); }

// Times are stored as text in seconds since the epoch: "1700000000.250" becomes 1700000000250 ms.
// Missing, unreadable, zero or negative text gives none, and the negated test turns NaN away too.
// Rounding matters because the product can land just below the whole millisecond, which a plain
// cast would cut off.
std::optional<QDateTime> readTime(UserDefaults& defaults, const char* name) {
  bool ok = false;
  const double seconds = defaults.string(key(name)).value_or(QString()).toDouble(&ok);
  if (!ok || !(seconds > 0)) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
}

// The counterpart of readTime. Three decimals keep the milliseconds, so a time survives a restart
// unchanged.
void writeTime(UserDefaults& defaults, const char* name, const QDateTime& time) {
  defaults.setString(key(name),
                     QString::number(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0, 'f', 3));
}

// Forms the plural by adding "s", so it suits only nouns with a regular plural.
QString plural(qint64 count, const char* noun) {
  return countedText(count, QLatin1String(noun), QLatin1String(noun) + QLatin1Char('s'));
}

}  // namespace

// Restores the saved settings and the outcome of earlier runs. No timer starts here; reschedule()
// does that. Whether a phrase is stored is not known yet either, as that takes a wait on the
// Keychain in refreshPhrasePresence().
BackupCoordinator::BackupCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  UserDefaults& d = deps_.defaults;
  // A missing or unknown saved value falls back to none, which keeps scheduled backups off.
  destination_ = backupDestinationFromRaw(d.string(key("backup.destination")).value_or(QString()))
                     .value_or(BackupDestination::none);
  bool ok = false;
  const int hour = d.string(key("backup.scheduledHour")).value_or(QString()).toInt(&ok);
  // A saved "27" becomes 23 and "-2" becomes 0; text that is no number, or no saved value, gives
  // 3.
  scheduledHour_ = ok ? std::clamp(hour, 0, 23) : 3;
  lastSuccessAt_ = readTime(d, "backup.lastSuccessAt");
  lastError_ = d.string(key("backup.lastError"));
  // Missing text reads as 0, which statusText() takes as no known size and leaves out.
  lastSizeBytes_ = d.string(key("backup.lastSizeBytes")).value_or(QString()).toLongLong();
  lastManifest_ = d.string(key("backup.lastManifest"));
  lastVerifiedAt_ = readTime(d, "backup.lastVerifiedAt");
  lastVerifyOK_ = d.string(key("backup.lastVerifyOK")) == QStringLiteral("true");
  lastVerifySummary_ = d.string(key("backup.lastVerifySummary"));
  // Single shot, because schedulerCheck() arms the timer again itself once a run has ended. A
  // repeating timer would also fire during a long backup.
  scheduler_.setSingleShot(true);
  connect(&scheduler_, &QTimer::timeout, this, &BackupCoordinator::schedulerCheck);
  notifier_.follow(&BackupCoordinator::changed,
                   {"phase", "phaseMessage", "busy", "destination", "destinationLabel", "scheduledHour",
                    "statusText", "statusNeedsAttention", "verifyStatusText", "verifyNeedsAttention",
                    "setupRequirement", "setupMessage", "hasRecoveryPhrase", "isNewPhrase"});
}

// A restore waiting for the server's exit ends here, as a stop: nothing is recorded or shown.
BackupCoordinator::~BackupCoordinator() {
  *alive_ = false;
  // The flag has to fall first: a coroutine that this call resumes then sees that the coordinator
  // is going and leaves its phase alone.
  endWaitsOf(*this);
}

// The clock for scheduling, recorded times and relative texts. A clock given in the dependencies
// replaces the system's for all of them.
QDateTime BackupCoordinator::now() const { return deps_.now ? deps_.now() : QDateTime::currentDateTime(); }

// The phase is both what the user sees and the lock between operations: runBackup(), verify() and
// restore() refuse to start unless it is idle. Each path that leaves idle must therefore come back
// here with idle, or no later operation could start. The message is dropped on idle, so no old
// progress text lingers.
void BackupCoordinator::setPhase(Phase phase, QString message) {
  phase_ = phase;
  phaseMessage_ = phase == Phase::idle ? QString() : std::move(message);
  Q_EMIT changed();
}

// The local set, which the server writes. runBackup() uploads it, verify() compares the
// destination with it, and restore() replaces it.
QString BackupCoordinator::backupFolder() const {
  return deps_.host.dataDirectory() + QStringLiteral("/backup");
}

// ---- scheduling ----

void BackupCoordinator::reschedule() {
  // Can be called repeatedly: a scheduler already running is left as it is.
  if (deps_.host.isSelfHostedBackend()) {
    startScheduler();
  } else {
    // Stopping the timer is not enough. A check that is still waiting for its backup reads this
    // flag afterwards, and would otherwise arm the timer again.
    schedulerOn_ = false;
    scheduler_.stop();
  }
}

void BackupCoordinator::startScheduler() {
  if (schedulerOn_) return;
  schedulerOn_ = true;
  // The first check runs at once, then every interval after the previous check (and its run) ended.
  QCoro::Task<void> phrase = refreshPhrasePresence();
  // The presence of the phrase is awaited before the first check, since isBackupDue() refuses
  // while phraseStored_ is false. The lambda takes its state as parameters rather than captures:
  // parameters are copied into the coroutine's frame, while captures would die with the lambda
  // object when this function returns.
  auto first = [](BackupCoordinator* self, QCoro::Task<void> presence) -> QCoro::Task<void> {
    co_await presence;
    if (self->schedulerOn_) self->schedulerCheck();
  };
  first(this, std::move(phrase));
}

// Does one check and arms the timer for the next. The backup is awaited before the timer starts,
// so the interval counts from the end of the run and two scheduled runs cannot overlap.
void BackupCoordinator::schedulerCheck() {
  if (!schedulerOn_) return;
  auto check = [](BackupCoordinator* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
    if (self->isBackupDue(self->now())) co_await self->runBackup(false);
    // The flag is tested before self is touched, because the coordinator can be destroyed while
    // the backup runs.
    if (*alive && self->schedulerOn_) self->scheduler_.start(self->deps_.schedulerIntervalMs);
  };
  check(this, alive_);
}

// The last moment at or before now when a backup should have run. With the hour at 3, 02:00 on the
// 10th gives 03:00 on the 9th, while 03:00 on the 10th gives that same moment. None when the date
// and hour form no valid local time.
std::optional<QDateTime> BackupCoordinator::latestScheduledTime(const QDateTime& now) const {
  const QDateTime local = now.toLocalTime();
  QDateTime at(local.date(), QTime(scheduledHour_, 0));
  if (!at.isValid()) return std::nullopt;
  if (at <= now) return at;
  QDateTime before = at.addDays(-1);
  if (!before.isValid()) return std::nullopt;
  return before;
}

// Decides whether a scheduled run may start; backUpNow() does not ask it. The cheap refusals come
// first, and the schedule itself is compared last.
bool BackupCoordinator::isBackupDue(const QDateTime& now) const {
  if (!deps_.host.isSelfHostedBackend()) return false;
  if (destination_ == BackupDestination::none) return false;
  if (phase_ != Phase::idle) return false;
  if (!phraseStored_) return false;
  // After an attempt, the next scheduled one waits at least half an hour, so a failing destination
  // is not tried at each check. The attempt time is held in memory only, so a restart clears the
  // pause.
  if (lastAttemptAt_ && lastAttemptAt_->secsTo(now) < 1800) return false;
  const auto due = latestScheduledTime(now);
  if (!due) return false;
  // Compares with the due time rather than the clock's hour, so a missed run is caught up. With
  // the hour at 3, a last success on the 9th at 03:05 and a computer woken on the 10th at 09:00,
  // the due time is 03:00 on the 10th and the backup runs at 09:00.
  return !lastSuccessAt_ || *lastSuccessAt_ < *due;
}

// ---- the phrase ----

QCoro::Task<void> BackupCoordinator::refreshPhrasePresence() {
  // The shared copy outlives the coordinator, so the flag can still be read after the wait.
  std::shared_ptr<bool> alive = alive_;
  const std::optional<QString> phrase = co_await deps_.api.storedPassphraseAsync();
  const bool stored = phrase.has_value();
  if (!*alive) co_return;
  // Signals only a real change, so repeated refreshes do not make the UI read everything again.
  if (stored != phraseStored_) {
    phraseStored_ = stored;
    Q_EMIT changed();
  }
}

// Stores the normalized phrase, which later runs try first, and signals that backup can be used.
// Throws with a text for the user when the phrase is too short or cannot be saved; phraseStored_
// is then left as it was.
QCoro::Task<void> BackupCoordinator::setRecoveryPhrase(QString phrase, bool isNewBackup) {
  const QString typed = phrase.trimmed();
  const QString normalized = normalizedRecoveryPhrase(phrase);
  // Length is measured on the normalized phrase. Eleven characters are refused for a new backup
  // but accepted for an existing one, which can only be opened with the phrase it was made with.
  const int minimum = isNewBackup ? 12 : 8;
  if (userCharacterCount(normalized) < minimum)
    throw BackupSinkError::notConfigured(QStringLiteral("A recovery phrase needs to be at least ") +
                                         countText(minimum) + QStringLiteral(" characters."));
  SelfHostBackupAPI& api = deps_.api;
  // The phrase as typed is kept beside it only for a backup that may have been made with it.
  const std::optional<QString> typedCopy =
      (!isNewBackup && typed != normalized) ? std::optional<QString>(typed) : std::nullopt;
  // Runs on the pool, so the phrases are captured by value. The typed copy is written only after
  // the normalized phrase was stored, and a failure of either counts as a failure of the whole.
  auto work1 = [&api, normalized, typedCopy] {
    if (!api.storePassphrase(normalized)) return false;
    return api.storePassphrase(typedCopy, kBackupTypedPassphraseAccount);
  };
  const bool stored = co_await offMain(deps_.pool, std::move(work1));
  if (!stored)
    throw BackupSinkError::notConfigured(
        QStringLiteral("Mivo could not save the recovery phrase to the Keychain."));
  phraseStored_ = true;
  Q_EMIT changed();
}

// Runs the operation with the given phrase and, only if the server calls that phrase wrong, once
// more with the phrase as typed. The operation can thus run twice and must not use up what it
// captured, which is why the callers' lambdas hold references or copies and take the phrase by
// value.
template <class T, class Operation>
QCoro::Task<T> BackupCoordinator::withPhrase(QString phrase, Operation operation) {
  std::optional<QString> typed;
  try {
    co_return co_await operation(phrase);
  } catch (const SelfHostBackupError& error) {
    // Leaving the handler normally leads to the second try. That try stands outside because C++
    // allows no co_await inside a catch block.
    if (!error.isWrongPassphrase()) throw;
  }
  typed = co_await deps_.api.storedPassphraseAsync(kBackupTypedPassphraseAccount);
  // Without a differing typed phrase a second try could only fail the same way, so the error is
  // given at once, with a text for the user.
  if (!typed || *typed == phrase)
    throw SelfHostBackupError::failed(QStringLiteral("The recovery phrase does not open this backup."),
                                      QStringLiteral("backup_passphrase_invalid"));
  co_return co_await operation(*typed);
}

// ---- a backup run ----

void BackupCoordinator::recordError(const QString& text) {
  // Kept in the settings as well, so the failure is still shown after a restart. The last success
  // stays untouched, which lets statusText() report both.
  lastError_ = text;
  deps_.defaults.setString(key("backup.lastError"), text);
  Q_EMIT changed();
}

// Saves the outcome of a run. runBackup() must have set lastSizeBytes_ and lastManifest_ before,
// as they are written from the members here.
void BackupCoordinator::recordSuccess() {
  const QDateTime at = now();
  lastSuccessAt_ = at;
  lastError_.reset();
  writeTime(deps_.defaults, "backup.lastSuccessAt", at);
  deps_.defaults.remove(key("backup.lastError"));
  deps_.defaults.setString(key("backup.lastSizeBytes"), QString::number(lastSizeBytes_));
  if (lastManifest_) deps_.defaults.setString(key("backup.lastManifest"), *lastManifest_);
  Q_EMIT changed();
}

// Makes one backup from snapshot to upload. Failures are recorded for the status text rather than
// thrown, so the scheduler and backUpNow() need no handling of their own. A call during another
// operation returns without a word.
QCoro::Task<void> BackupCoordinator::runBackup(bool interactive) {
  if (!deps_.host.isSelfHostedBackend() || phase_ != Phase::idle) co_return;
  if (destination_ == BackupDestination::none) {
    recordError(QStringLiteral("Choose where to back up first."));
    co_return;
  }
  std::shared_ptr<bool> alive = alive_;
  // Taken before the first co_await, so a second call finds the phase busy and cannot slip in
  // while this one waits for the Keychain.
  setPhase(Phase::backingUp, QStringLiteral("Preparing\u2026"));
  const auto phrase = co_await deps_.api.storedPassphraseAsync();
  if (!*alive) co_return;
  if (!phrase) {
    // Corrects a stale presence flag, which also makes isBackupDue() refuse until a phrase is
    // found or set.
    phraseStored_ = false;
    recordError(QStringLiteral("Set a recovery phrase first \u2014 it is the key to your backup."));
    setPhase(Phase::idle);
    co_return;
  }
  // Noted before anything can fail, so failed attempts count towards the half-hour pause in
  // isBackupDue().
  lastAttemptAt_ = now();
  try {
    // Built before the snapshot: a forgotten folder or a missing connection ends the run before
    // the server does any work.
    auto sink = co_await makeSink(interactive);
    setPhase(Phase::backingUp, QStringLiteral("Snapshotting your library\u2026"));
    SelfHostBackupAPI& api = deps_.api;
    auto runWith = [&api](QString p) { return api.run(std::move(p)); };
    const BackupRunResult result = co_await withPhrase<BackupRunResult>(*phrase, std::move(runWith));
    needsNewerServer_ = false;
    setPhase(Phase::backingUp,
             QStringLiteral("Uploading to ") + sink->displayName() + QStringLiteral("\u2026"));
    BackupMirror mirror(*sink, kMaxTransfers, deps_.pool);
    // Progress can be reported when the coordinator is already gone; the guarded pointer then
    // reads as null and the report is dropped.
    QPointer<BackupCoordinator> self(this);
    BackupMirror::Progress uploading = [self](const QString& name) {
      if (self)
        self->setPhase(Phase::backingUp, QStringLiteral("Uploading ") + name + QStringLiteral("\u2026"));
    };
    const QString folder = backupFolder();
    // The names verify() found damaged at the destination, given to the mirror as copies to
    // replace.
    const QStringList replace = damagedCopies_;
    const BackupMirrorSummary summary = co_await mirror.mirrorToSink(folder, std::move(uploading), replace);
    // Cleared only after the mirror succeeded. If the upload throws, the list remains for the next
    // run.
    damagedCopies_.clear();
    std::optional<BackupStatus> status;
    // The backup is complete at this point and the status only adds figures, so an error here must
    // not turn the run into a failure.
    try {
      status = co_await api.status();
    } catch (const std::exception&) {
    }
    // The size shown comes from the server's status, else from the bytes the run reports, else
    // from the mirror's own count.
    if (status && status->sizeBytes)
      lastSizeBytes_ = *status->sizeBytes;
    else if (result.bytesWritten)
      lastSizeBytes_ = *result.bytesWritten;
    else
      lastSizeBytes_ = summary.bytes;
    lastManifest_ =
        result.manifestName ? result.manifestName : (status ? status->lastManifest : std::nullopt);
    recordSuccess();
    qCInfo(AppLog::selfHost, "Backup complete: %lld uploaded, %lld pruned, sink %s",
           static_cast<long long>(summary.uploaded), static_cast<long long>(summary.pruned),
           qUtf8Printable(sink->displayName()));
  } catch (const Cancelled&) {
    // The destination stopped under way (the quit): neither a failure nor a backup to record.
  } catch (const SelfHostBackupError& error) {
    // The flag makes statusText() show this message ahead of everything else. It is cleared when
    // the server next answers a run, verification or restore.
    if (error.kind() == SelfHostBackupError::Kind::needsNewerServer) {
      needsNewerServer_ = true;
      recordError(QStringLiteral("Backup needs a newer server build."));
    } else {
      recordError(error.description());
      qCWarning(AppLog::selfHost, "Backup failed: %s", qUtf8Printable(error.description()));
    }
  } catch (const std::exception& error) {
    const QString text = describeBackupFailure(error);
    recordError(text);
    qCWarning(AppLog::selfHost, "Backup failed: %s", qUtf8Printable(text));
  }
  // Reached after success, failure and stop alike. Errors are recorded before this, so the status
  // goes from progress straight to the outcome.
  if (*alive) setPhase(Phase::idle);
}

// Builds the sink for the chosen destination, or throws an error whose text tells the user what to
// do. Interactive means the user is present and a sign-in may be shown; scheduled runs pass false.
QCoro::Task<std::unique_ptr<BackupSink>> BackupCoordinator::makeSink(bool interactive) {
  switch (destination_) {
    case BackupDestination::none:
      throw BackupSinkError::notConfigured(QStringLiteral("Choose where to back up first."));
    case BackupDestination::localFolder: {
      auto sink = LocalFolderBackupSink::fromSavedFolder(deps_.defaults, deps_.pool);
      if (!sink)
        throw BackupSinkError::notConfigured(QStringLiteral(
            "Mivo has forgotten the backup folder. Choose \u201CThis computer (folder\u2026)\u201D again "
            "in Settings."));
      // A folder set in the settings file is held to the rule the folder chooser applies.
      if (const auto conflict = backupFolderConflict(sink->root(), deps_.host.dataDirectory()))
        throw BackupSinkError::notConfigured(*conflict);
      co_return sink;
    }
    case BackupDestination::iCloud:
      throw BackupSinkError::notConfigured(QStringLiteral("iCloud is not available on this platform."));
    case BackupDestination::googleDrive:
      // A scheduled run may not ask for a sign-in, so it needs the flag that
      // finishDestinationChoice() saved after a successful connection. An interactive run skips
      // the test because it can connect on the spot.
      if (!interactive && deps_.defaults.string(key("backup.googleDriveConnected")) != QStringLiteral("true"))
        throw BackupSinkError::notConfigured(
            QStringLiteral("Mivo isn\u2019t connected to Google Drive. Choose Google Drive again in Settings "
                           "to reconnect."));
      if (!deps_.driveSink)
        throw BackupSinkError::notConfigured(QStringLiteral("Google Drive is not set up in this build."));
      co_return co_await deps_.driveSink(interactive);
  }
  // Reached only if destination_ holds a value outside the cases above.
  throw BackupSinkError::notConfigured(QStringLiteral("Choose where to back up first."));
}

// ---- verify and restore ----

namespace {

// The server names a damaged or missing piece of the set in its own terms; the user reads what
// happened and what to do.
[[noreturn]] void throwPlainRestoreFailure(const SelfHostBackupError& error, const QString& where) {
  // Fits texts such as "chunk `ab12` is missing" or "chunk `ab12` failed authentication". The
  // match rests on the server's wording; any other error goes on unchanged.
  static const QRegularExpression damaged(QStringLiteral("chunk `[^`]*` (failed authentication|is missing)"));
  if (error.kind() != SelfHostBackupError::Kind::failed || !damaged.match(error.description()).hasMatch())
    throw error;
  throw SelfHostBackupError::failed(
      QStringLiteral("The backup in \u201C") + where +
          QStringLiteral("\u201D is damaged, so nothing was restored and your library is unchanged. Verify "
                         "the backup to see which parts are affected, then back up again to repair it."),
      error.code());
}

}  // namespace

// Checks in two steps: the server test-restores the local set, then the destination's files are
// compared with that set. Problems found are returned in the result with ok false; an exception
// means that the check itself could not be carried out.
QCoro::Task<BackupVerifyResult> BackupCoordinator::verify() {
  if (!deps_.host.isSelfHostedBackend())
    throw BackupSinkError::notConfigured(QStringLiteral("Verifying is only available in self-hosted mode."));
  if (phase_ != Phase::idle)
    throw BackupSinkError::notConfigured(QStringLiteral("Another backup operation is already running."));
  std::shared_ptr<bool> alive = alive_;
  setPhase(Phase::verifying, QStringLiteral("Restoring a copy to check it\u2026"));
  try {
    const auto phrase = co_await deps_.api.storedPassphraseAsync();
    if (!phrase)
      throw BackupSinkError::notConfigured(
          QStringLiteral("Enter the recovery phrase for this backup before verifying it."));
    SelfHostBackupAPI& api = deps_.api;
    auto verifyWith = [&api](QString p) { return api.verify(std::move(p)); };
    BackupVerifyResult result = co_await withPhrase<BackupVerifyResult>(*phrase, std::move(verifyWith));
    needsNewerServer_ = false;
    // A restore reads the destination's copy, not the local set: it must hold the same bytes.
    if (destination_ != BackupDestination::none) {
      std::unique_ptr<BackupSink> sink;
      BackupMirror::CopyCheck check;
      // The general label serves until the sink exists, so an error from makeSink() can still name
      // the destination.
      QString where = label(destination_);
      std::optional<QString> unreadable;
      try {
        sink = co_await makeSink(true);
        where = sink->displayName();
        setPhase(Phase::verifying,
                 QStringLiteral("Checking the copy in ") + where + QStringLiteral("\u2026"));
        BackupMirror mirror(*sink, kMaxTransfers, deps_.pool);
        check = co_await mirror.checkCopy(backupFolder());
      } catch (const Cancelled&) {
        throw;  // stopped (the quit): no finding about the copy
      } catch (const std::exception& error) {
        // Held as text and reported as a finding rather than thrown, so the server's verdict on
        // the local set is not lost.
        unreadable = describeBackupFailure(error);
      }
      if (unreadable)
        result.errors.append(QStringLiteral("The copy in \u201C") + where +
                             QStringLiteral("\u201D could not be checked: ") + *unreadable);
      for (const QString& name : check.missing)
        result.errors.append(QStringLiteral("\u201C") + name +
                             QStringLiteral("\u201D is missing from the copy in \u201C") + where +
                             QStringLiteral("\u201D."));
      for (const QString& name : check.damaged)
        result.errors.append(QStringLiteral("The copy of \u201C") + name +
                             QStringLiteral("\u201D in \u201C") + where +
                             QStringLiteral("\u201D is damaged."));
      // Only ever lowers the verdict: a good copy does not make up for errors the server found.
      if (unreadable || !check.missing.isEmpty() || !check.damaged.isEmpty()) result.ok = false;
      // Remembered for the next runBackup(), which has these copies replaced.
      damagedCopies_ = check.damaged;
    }
    // Reached for good and bad verdicts alike. When the check throws, the previous verification
    // stays on record.
    recordVerifyResult(result);
    setPhase(Phase::idle);
    co_return result;
  } catch (const SelfHostBackupError& error) {
    if (*alive) {
      if (error.kind() == SelfHostBackupError::Kind::needsNewerServer) needsNewerServer_ = true;
      setPhase(Phase::idle);
    }
    throw;
  } catch (...) {
    if (*alive) setPhase(Phase::idle);
    throw;
  }
}

// Updates the members and the settings together, so the verification text reads the same after a
// restart.
void BackupCoordinator::recordVerifyResult(const BackupVerifyResult& result) {
  const QDateTime at = now();
  lastVerifiedAt_ = at;
  lastVerifyOK_ = result.ok;
  lastVerifySummary_ = verifySummary(result);
  writeTime(deps_.defaults, "backup.lastVerifiedAt", at);
  deps_.defaults.setString(key("backup.lastVerifyOK"),
                           result.ok ? QStringLiteral("true") : QStringLiteral("false"));
  deps_.defaults.setString(key("backup.lastVerifySummary"), *lastVerifySummary_);
  Q_EMIT changed();
}

// Joins saves and images, then the size if at least one byte, then the problems if any. Counts of
// zero saves or images are still shown.
QString BackupCoordinator::verifySummary(const BackupVerifyResult& result) {
  QStringList pieces{plural(result.bookmarks, "save"), plural(result.mediaObjects, "image")};
  if (result.mediaBytes >= 1) pieces.append(byteCount(result.mediaBytes));
  if (!result.errors.isEmpty()) pieces.append(plural(result.errors.size(), "problem"));
  return pieces.join(kMiddleDot);
}

// Downloads the set, has the server decrypt it into a staging store, and swaps that in with the
// server stopped. Everything that can fail for outside reasons, such as the network or a wrong
// phrase, comes before the stop, so such a failure leaves the library as it was. Returns the
// losses noted in the staged store.
QCoro::Task<QStringList> BackupCoordinator::restore() {
  if (!deps_.host.isSelfHostedBackend())
    throw BackupSinkError::notConfigured(QStringLiteral("Restore is only available in self-hosted mode."));
  if (phase_ != Phase::idle)
    throw BackupSinkError::notConfigured(QStringLiteral("Another backup operation is already running."));
  std::shared_ptr<bool> alive = alive_;
  setPhase(Phase::restoring, QStringLiteral("Preparing\u2026"));
  // The server keeps its library in "store" inside its data folder; the restore stages a store.
  const QString library = deps_.host.dataDirectory() + QStringLiteral("/store");
  const QString backupSet = backupFolder();
  // A fresh identifier for each restore keeps leftovers of an earlier attempt out of the download.
  const QString setName = QStringLiteral(".restore-") + QUuid::createUuid().toString(QUuid::Id128);
  const QString setFolder = backupFolder() + QLatin1Char('/') + setName;
  // Tells the handler below how far the restore got: whether to start the server again and whether
  // the downloaded set may be deleted.
  bool serverStopped = false;
  QString where;
  try {
    const auto phrase = co_await deps_.api.storedPassphraseAsync();
    if (!phrase)
      throw BackupSinkError::notConfigured(
          QStringLiteral("Enter the recovery phrase for this backup before restoring."));
    auto sink = co_await makeSink(true);
    where = sink->displayName();
    setPhase(Phase::restoring,
             QStringLiteral("Downloading from ") + sink->displayName() + QStringLiteral("\u2026"));
    // The copy goes into a fresh set folder; the local set is replaced only once the restore worked.
    BackupMirror mirror(*sink, kMaxTransfers, deps_.pool);
    QPointer<BackupCoordinator> self(this);
    BackupMirror::Progress downloading = [self](const QString& name) {
      if (self)
        self->setPhase(Phase::restoring, QStringLiteral("Downloading ") + name + QStringLiteral("\u2026"));
    };
    co_await mirror.downloadBackupSet(setFolder, std::move(downloading));
    auto work2 = [setFolder] { return localBackupEntries(setFolder); };
    const auto downloaded = co_await offMain(deps_.pool, std::move(work2));
    const bool hasKey = std::any_of(downloaded.begin(), downloaded.end(), [](const BackupSinkEntry& e) {
      return e.name == QLatin1String("keyinfo.json");
    });
    const bool hasManifest = std::any_of(downloaded.begin(), downloaded.end(), [](const BackupSinkEntry& e) {
      return e.name.startsWith(QLatin1String("manifests/"));
    });
    // Both are checked before the server is asked, so an empty or partial destination gives an
    // error that names what is absent.
    if (!hasKey) throw BackupSinkError::notFound(QStringLiteral("keyinfo.json"));
    if (!hasManifest) throw BackupSinkError::notFound(QStringLiteral("manifests"));
    setPhase(Phase::restoring, QStringLiteral("Decrypting\u2026"));
    SelfHostBackupAPI& api = deps_.api;
    auto restoreWith = [&api, setFolder](QString p) { return api.restore(std::move(p), setFolder); };
    std::optional<BackupRestoreResult> restored;
    try {
      restored = co_await withPhrase<BackupRestoreResult>(*phrase, std::move(restoreWith));
    } catch (const SelfHostBackupError& error) {
      throwPlainRestoreFailure(error, where);
    }
    // The handler above always throws, so restored holds a value here.
    const BackupRestoreResult result = std::move(*restored);
    needsNewerServer_ = false;
    setPhase(Phase::restoring, QStringLiteral("Swapping in the restored library\u2026"));
    // The library is never renamed under a running server.
    co_await deps_.host.stopAndWaitForExit(waitsOf(*this));
    // Set once the exit is certain. From here on a failure must bring the server back.
    serverStopped = true;
    const QDateTime at = now();
    // The order counts. The losses are read while the staging folder is still in its place, and
    // the library is swapped before the backup set, so a failed swap leaves the local set alone.
    // Both steps get the same time.
    auto work3 = [library, backupSet, staging = result.stagingPath, at, setName] {
      QStringList lost = takeRestoreLosses(staging);
      swapInRestoredLibrary(library, staging, at);
      installRestoredSet(backupSet, setName, at);
      return lost;
    };
    const QStringList lost = co_await offMain(deps_.pool, std::move(work3));
    // Only after the file work has ended, so the server opens the restored library and not one
    // half moved.
    deps_.host.launch();
    lastError_.reset();
    qCInfo(AppLog::selfHost, "Restore complete; mivo-zuvaduv restarted on the restored library");
    if (*alive) {
      setPhase(Phase::idle);
      refreshAsideLibraries();
    }
    co_return lost;
  } catch (...) {
    // Without this a failed swap would leave the user with no running server.
    if (serverStopped) deps_.host.launch();
    QThreadPool& pool = deps_.pool;
    // A coroutine of its own, since a catch block cannot co_await. It is not waited for, so it
    // takes the pool and the folder as parameters and needs nothing from the coordinator.
    auto cleanup = [](QThreadPool& workers, QString folder) -> QCoro::Task<void> {
      auto work4 = [folder] { QDir(folder).removeRecursively(); };
      co_await offMain(workers, std::move(work4));
    };
    // Deleted only if the server was not stopped yet. After that, installRestoredSet() may already
    // have been at work on the folder, so it is left in place.
    if (!serverStopped) cleanup(pool, setFolder);
    if (*alive) setPhase(Phase::idle);
    throw;
  }
}

// Rebuilds the rows from disk rather than editing them, so they show what is really there.
void BackupCoordinator::refreshAsideLibraries() {
  asideRows_.clear();
  for (const AsideLibrary& aside : asideLibraries(deps_.host.dataDirectory()))
    asideRows_.append(QVariantMap{{QStringLiteral("path"), aside.path},
                                  {QStringLiteral("name"), aside.name},
                                  {QStringLiteral("size"), byteCount(aside.bytes)}});
  Q_EMIT asideLibrariesChanged();
}

bool BackupCoordinator::removeAsideLibrary(const QString& path) {
  // The qualifier is needed because the member of the same name hides the free function. The rows
  // are read again even when nothing was removed.
  const bool removed = mivo::removeAsideLibrary(deps_.host.dataDirectory(), path);
  refreshAsideLibraries();
  return removed;
}

// ---- texts ----

QString BackupCoordinator::relativeTime(const QDateTime& time, const QDateTime& now) {
  // Positive for a past time, negative for a future one. The sign picks the wording and the
  // magnitude picks the unit.
  const qint64 seconds = time.secsTo(now);
  const qint64 magnitude = std::llabs(seconds);
  struct Unit {
    qint64 seconds;
    const char* name;
  };
  static const Unit kUnits[] = {{qint64{365} * 86400, "year"},
                                {qint64{30} * 86400, "month"},
                                {qint64{7} * 86400, "week"},
                                {86400, "day"},
                                {3600, "hour"},
                                {60, "minute"},
                                {1, "second"}};
  for (const Unit& unit : kUnits) {
    // Takes the largest unit that fits and cuts the rest off: 90 seconds give "1 minute ago", 13
    // days "1 week ago", and 7200 seconds ahead "in 2 hours". Seconds are accepted even at zero,
    // so equal times read "0 seconds ago".
    if (magnitude < unit.seconds && unit.seconds != 1) continue;
    const qint64 count = magnitude / unit.seconds;
    const QString amount = QString::number(count) + QLatin1Char(' ') + QLatin1String(unit.name) +
                           (count == 1 ? QString() : QStringLiteral("s"));
    return seconds >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
  }
  return QStringLiteral("now");
}

// Small sizes are written out, such as "999 bytes". From 1000 on, decimal units are used with one
// decimal place in the user's locale, so 1500 is shown as 1.5 kB in English.
QString BackupCoordinator::byteCount(qint64 bytes) {
  if (bytes < 1000)
    return bytes == 1 ? QStringLiteral("1 byte") : QString::number(bytes) + QStringLiteral(" bytes");
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString BackupCoordinator::statusText() const {
  if (needsNewerServer_) return QStringLiteral("Backup needs a newer server build.");
  if (phase_ != Phase::idle) return phaseMessage_;
  if (destination_ == BackupDestination::none)
    return QStringLiteral("Off \u2014 your library is only on this computer.");
  if (!phraseStored_) return QStringLiteral("Set a recovery phrase to turn backup on.");
  if (lastError_ && !lastSuccessAt_) return QStringLiteral("Never backed up \u2014 ") + *lastError_;
  if (!lastSuccessAt_) return QStringLiteral("Never backed up.");
  const QString size = lastSizeBytes_ < 1 ? QString() : kMiddleDot + byteCount(lastSizeBytes_);
  const QString when = relativeTime(*lastSuccessAt_, now());
  if (lastError_)
    return QStringLiteral("Last succeeded ") + when + size + QStringLiteral(" \u2014 last attempt failed: ") +
           *lastError_;
  return QStringLiteral("Last backed up ") + when + size;
}

bool BackupCoordinator::isOverdue() const {
  if (destination_ == BackupDestination::none || !deps_.host.isSelfHostedBackend()) return false;
  // 172800 seconds are two days, so a single missed daily run raises no alarm. With a destination
  // chosen and no backup yet, it is overdue at once.
  return !lastSuccessAt_ || lastSuccessAt_->secsTo(now()) > 172800;
}

bool BackupCoordinator::statusNeedsAttention() const {
  // Any recorded error counts here, even if a recent backup succeeded before it.
  return needsNewerServer_ || isOverdue() || lastError_;
}

// Shows progress only for a verification; during a backup or restore the last result stays. An
// earlier result is shown even when no phrase is stored now.
QString BackupCoordinator::verifyStatusText() const {
  if (phase_ == Phase::verifying) return phaseMessage_;
  if (destination_ == BackupDestination::none) return QStringLiteral("\u2014");
  if (!lastVerifiedAt_ && !phraseStored_) return QStringLiteral("Set a recovery phrase first.");
  if (!lastVerifiedAt_)
    return QStringLiteral(
        "Never verified. Verifying restores a copy and throws it away \u2014 nothing is changed.");
  QString text = (lastVerifyOK_ ? QStringLiteral("Verified ") : QStringLiteral("Verify failed ")) +
                 relativeTime(*lastVerifiedAt_, now());
  if (lastVerifySummary_) text += kMiddleDot + *lastVerifySummary_;
  return text;
}

QString BackupCoordinator::hourLabel(int hour) {
  const QTime time(hour, 0);
  // An hour outside 0 to 23 makes no valid time and is printed plainly, 24 as "24:00".
  if (!time.isValid()) return QString::asprintf("%02d:00", hour);
  // The locale's short time, without seconds (some locales' short form carries them).
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // For example, "h:mm:ss AP" becomes "h:mm AP".
  format.remove(QStringLiteral(":ss"));
  return QLocale().toString(time, format);
}

namespace {

// The destinations the picker lists, in case order.
QList<BackupDestination> offeredDestinations() {
  // The one source for both destinationChoices() and destinationIndex(), so that the index always
  // fits the rows.
  QList<BackupDestination> offered = kAllBackupDestinations;
  offered.removeAll(BackupDestination::iCloud);  // not offered on this platform
  return offered;
}

}  // namespace

QVariantList BackupCoordinator::destinationChoices() const {
  QVariantList choices;
  for (const BackupDestination d : offeredDestinations())
    choices.append(QVariantMap{{QStringLiteral("value"), rawValue(d)}, {QStringLiteral("text"), label(d)}});
  return choices;
}

int BackupCoordinator::destinationIndex() const {
  // Gives -1 when the current destination is not among those offered.
  return static_cast<int>(offeredDestinations().indexOf(destination_));
}

// ---- settings ----

void BackupCoordinator::setDestination(BackupDestination destination) {
  if (destination == destination_) return;
  destination_ = destination;
  deps_.defaults.setString(key("backup.destination"), rawValue(destination));
  // With backup switched off, an old failure should no longer call for attention.
  if (destination == BackupDestination::none) lastError_.reset();
  Q_EMIT changed();
}

// Needs no new timer: each check works out the due time from the current hour.
void BackupCoordinator::setScheduledHour(int hour) {
  if (hour == scheduledHour_) return;
  scheduledHour_ = hour;
  deps_.defaults.setString(key("backup.scheduledHour"), QString::number(hour));
  Q_EMIT changed();
}

// Starts the run without waiting for it. The outcome reaches the user through the status text.
void BackupCoordinator::backUpNow() { runBackup(true); }

void BackupCoordinator::chooseDestination(const QString& raw) {
  const auto chosen = backupDestinationFromRaw(raw);
  setupMessage_.clear();
  // Sent before any early return, so the old setup message disappears even when the choice changes
  // nothing.
  Q_EMIT changed();
  if (!chosen || *chosen == destination_) return;
  finishDestinationChoice(*chosen);
}

// Does what the choice requires and sets the destination only if that worked. After a cancelled or
// refused choice the previous destination stays in force.
QCoro::Task<void> BackupCoordinator::finishDestinationChoice(BackupDestination chosen) {
  std::shared_ptr<bool> alive = alive_;
  switch (chosen) {
    case BackupDestination::none:
      setDestination(chosen);
      break;
    case BackupDestination::localFolder: {
      const auto folder = deps_.chooseFolder ? deps_.chooseFolder() : std::nullopt;
      if (!folder) {
        Q_EMIT changed();  // the picker shows the previous destination again
        co_return;
      }
      if (const auto conflict = backupFolderConflict(*folder, deps_.host.dataDirectory())) {
        setupMessage_ = *conflict;
        Q_EMIT changed();  // refused: the picker shows the previous destination again, with the reason
        co_return;
      }
      // Saved before the destination changes, so whoever reacts to changed() already finds the
      // folder that makeSink() reads.
      LocalFolderBackupSink::saveFolder(deps_.defaults, *folder);
      setDestination(chosen);
      break;
    }
    case BackupDestination::iCloud:
      setupMessage_ = QStringLiteral("iCloud is not available on this platform.");
      Q_EMIT changed();
      break;
    case BackupDestination::googleDrive:
      // The sink is built only to prove that the connection works and is then discarded; each run
      // builds its own.
      try {
        if (!deps_.driveSink)
          throw BackupSinkError::notConfigured(QStringLiteral("Google Drive is not set up in this build."));
        (void)co_await deps_.driveSink(true);
        if (!*alive) co_return;
        // Set before the destination, because scheduled runs are refused in makeSink() without it.
        deps_.defaults.setString(key("backup.googleDriveConnected"), QStringLiteral("true"));
        setDestination(chosen);
      } catch (const Cancelled&) {
        // The connection stopped (the quit): no destination chosen, nothing to tell.
      } catch (const std::exception& error) {
        if (!*alive) co_return;
        setupMessage_ = describeBackupFailure(error);
        Q_EMIT changed();
      }
      break;
  }
}

void BackupCoordinator::refreshSetup() {
  refreshSetupRequirements();
  refreshPhrasePresence();
}

QCoro::Task<void> BackupCoordinator::refreshSetupRequirements() {
  // Built from nothing each time, so a problem that has been solved drops out of the map.
  QHash<BackupDestination, QString> map;
  if (!deps_.driveSink)
    map.insert(BackupDestination::googleDrive, QStringLiteral("Google Drive is not set up in this build."));
  else if (deps_.driveSetupProblem)
    if (const auto problem = deps_.driveSetupProblem()) map.insert(BackupDestination::googleDrive, *problem);
  map.insert(BackupDestination::iCloud, QStringLiteral("iCloud is not available on this platform."));
  setupRequirements_ = std::move(map);
  Q_EMIT changed();
  co_return;
}

// None means that no obstacle is known for this destination, which is also the answer before the
// first refreshSetup().
std::optional<QString> BackupCoordinator::setupRequirement(BackupDestination destination) const {
  const auto it = setupRequirements_.constFind(destination);
  if (it == setupRequirements_.cend()) return std::nullopt;
  return *it;
}

}  // namespace mivo
