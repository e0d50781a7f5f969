/*
 * Drives one restore from the typed word to its outcome. The typed word unlocks startRestore,
 * which marks the model as running and hands over to run, and run awaits the coordinator. The
 * outcome is a finished flag with perhaps a list of losses, an error text, or nothing after a
 * cancel. The single changed signal announces these steps and also relays the coordinator's own
 * changes.
 */
#include "Backup/BackupRestoreSheetModel.hpp"

#include "Data/ServiceError.hpp"

namespace mivo {

void BackupRestoreSheetModel::setCoordinator(BackupCoordinator* coordinator) {
  if (coordinator_ == coordinator) return;
  if (coordinator_) disconnect(coordinator_, nullptr, this, nullptr);
  coordinator_ = coordinator;
  if (coordinator_)
    connect(coordinator_, &BackupCoordinator::changed, this, &BackupRestoreSheetModel::changed);
  Q_EMIT changed();
}

bool BackupRestoreSheetModel::canReplace() const {
  if (isRestoring_) return false;
  // For a space, REPLACE and a tab, begin stops at 1 and end at 8, so mid(1, 7) is the word. Case
  // counts, and blank input leaves an empty text that never matches.
  qsizetype begin = 0, end = typed_.size();
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (begin < end && blank(typed_[begin])) ++begin;
  while (end > begin && blank(typed_[end - 1])) --end;
  return typed_.mid(begin, end - begin) == confirmationWord();
}

QString BackupRestoreSheetModel::explanation() const {
  const QString source = coordinator_ ? coordinator_->destinationLabel() : label(BackupDestination::none);
  return QStringLiteral("Mivo will download the backup from ") + source +
         QStringLiteral(
             ", decrypt it with your recovery phrase, and swap it in as your library. Everything "
             "currently on this computer \u2014 bookmarks, notes, media \u2014 is replaced by what was in "
             "the "
             "backup.");
}

void BackupRestoreSheetModel::startRestore() {
  if (!canReplace() || !coordinator_) return;
  errorMessage_.clear();
  isRestoring_ = true;
  Q_EMIT changed();
  run();
}

QCoro::Task<void> BackupRestoreSheetModel::run() {
  // The model may be destroyed during the wait, so each way out checks this guard before touching
  // a member.
  QPointer<BackupRestoreSheetModel> self(this);
  try {
    const QStringList lost = co_await coordinator_->restore();
    if (!self) co_return;
    didFinish_ = true;
    if (!lost.isEmpty())
      lostText_ =
          QStringLiteral("The backup no longer held these whole, so the restored library lacks them:\n") +
          lost.join(QLatin1Char('\n'));
  } catch (const Cancelled&) {
    // Stopped (the quit): nothing to tell.
    if (!self) co_return;
  } catch (const std::exception& error) {
    if (!self) co_return;
    errorMessage_ = describeBackupFailure(error);
  }
  isRestoring_ = false;
  Q_EMIT changed();
}

}  // namespace mivo
