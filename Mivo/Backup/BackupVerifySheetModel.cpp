/*
 * Drives one verification of the backup. verify checks that it may begin, run awaits the
 * coordinator, and showResult stores the outcome, from which the rows and the problem line are
 * worked out on each read. A failure or a cancel stores no result, so verify can be called again,
 * while a stored result makes it do nothing. All of this is announced through changed, which the
 * notifier in the header follows.
 */
#include "Backup/BackupVerifySheetModel.hpp"

#include "Data/CountText.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

void BackupVerifySheetModel::setCoordinator(BackupCoordinator* coordinator) {
  if (coordinator_ == coordinator) return;
  if (coordinator_) disconnect(coordinator_, nullptr, this, nullptr);
  coordinator_ = coordinator;
  if (coordinator_)
    connect(coordinator_, &BackupCoordinator::changed, this, &BackupVerifySheetModel::changed);
  Q_EMIT changed();
}

QVariantList BackupVerifySheetModel::countRows() const {
  if (!result_) return {};
  auto row = [](const QString& label, const QString& value) {
    return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
  };
  QVariantList rows{row(QStringLiteral("Saves"), countText(result_->bookmarks)),
                    row(QStringLiteral("Images"), countText(result_->mediaObjects)),
                    row(QStringLiteral("Media checked"), BackupCoordinator::byteCount(result_->mediaBytes))};
  if (result_->manifestId) rows.append(row(QStringLiteral("Backup"), *result_->manifestId));
  return rows;
}

QString BackupVerifySheetModel::problemLine() const {
  // No result yet and a result without errors both give an empty line.
  if (!result_ || result_->errors.isEmpty()) return {};
  const qsizetype count = result_->errors.size();
  return countedText(count, QStringLiteral("problem"), QStringLiteral("problems")) +
         QStringLiteral(" found \u2014 back up again to replace the damaged pieces.");
}

void BackupVerifySheetModel::showResult(const BackupVerifyResult& result) {
  result_ = result;
  isRunning_ = false;
  Q_EMIT changed();
}

void BackupVerifySheetModel::verify() {
  if (!canVerify() || result_) return;
  errorMessage_.clear();
  isRunning_ = true;
  // Announced before run, because a QCoro task starts as soon as it is called and the running
  // state should be out first.
  Q_EMIT changed();
  run();
}

QCoro::Task<void> BackupVerifySheetModel::run() {
  QPointer<BackupVerifySheetModel> self(this);
  try {
    const BackupVerifyResult result = co_await coordinator_->verify();
    // When the model went away during the wait, the result is dropped; showResult also ends the
    // running state.
    if (self) showResult(result);
  } catch (const Cancelled&) {
    // Stopped (the quit): nothing to tell.
    if (!self) co_return;
    isRunning_ = false;
    Q_EMIT changed();
  } catch (const std::exception& error) {
    if (!self) co_return;
    errorMessage_ = describeBackupFailure(error);
    isRunning_ = false;
    Q_EMIT changed();
  }
}

}  // namespace mivo
