// BackupVerifySheetModel: the verify sheet's state: explaining, verifying (the coordinator's
// message beside a spinner), the result (headline, counts, problems) or a failure in red.
// A result is shown once per presentation. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include "Backup/BackupCoordinator.hpp"

namespace mivo {

class BackupVerifySheetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::BackupCoordinator* coordinator READ coordinator WRITE setCoordinator NOTIFY changed)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(bool ok READ ok NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  Q_PROPERTY(QVariantList countRows READ countRows NOTIFY changed)
  Q_PROPERTY(QStringList problems READ problems NOTIFY changed)
  Q_PROPERTY(QString problemLine READ problemLine NOTIFY changed)
  Q_PROPERTY(bool canVerify READ canVerify NOTIFY changed)

 public:
  explicit BackupVerifySheetModel(QObject* parent = nullptr) : QObject(parent) {}

  BackupCoordinator* coordinator() const { return coordinator_; }
  void setCoordinator(BackupCoordinator* coordinator);
  bool isRunning() const { return isRunning_; }
  bool hasResult() const { return result_.has_value(); }
  bool ok() const { return result_ && result_->ok; }
  QString errorMessage() const { return errorMessage_; }
  // {label, value} rows: Saves, Images, Media checked, and Backup when the manifest is known.
  QVariantList countRows() const;
  QStringList problems() const { return result_ ? result_->errors : QStringList(); }
  QString problemLine() const;
  bool canVerify() const { return !isRunning_ && coordinator_ && coordinator_->hasRecoveryPhrase(); }

  Q_INVOKABLE void verify();
  void showResult(const BackupVerifyResult& result);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> run();

  QPointer<BackupCoordinator> coordinator_;
  bool isRunning_ = false;
  std::optional<BackupVerifyResult> result_;
  QString errorMessage_;
};

}  // namespace mivo
