// BackupVerifySheetModel: the verify sheet's state: explaining, verifying (the coordinator's
// message beside a spinner), the result (headline, counts, problems) or a failure in red.
// A result is shown once per presentation. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include "Backup/BackupCoordinator.hpp"
#include "Data/PropertyNotifier.hpp"

namespace mivo {

class BackupVerifySheetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(
      mivo::BackupCoordinator* coordinator READ coordinator WRITE setCoordinator NOTIFY coordinatorChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY hasResultChanged)
  Q_PROPERTY(bool ok READ ok NOTIFY okChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(QVariantList countRows READ countRows NOTIFY countRowsChanged)
  Q_PROPERTY(QStringList problems READ problems NOTIFY problemsChanged)
  Q_PROPERTY(QString problemLine READ problemLine NOTIFY problemLineChanged)
  Q_PROPERTY(bool canVerify READ canVerify NOTIFY canVerifyChanged)

 public:
  explicit BackupVerifySheetModel(QObject* parent = nullptr) : QObject(parent) {
    notifier_.follow(&BackupVerifySheetModel::changed,
                     {"coordinator", "isRunning", "hasResult", "ok", "errorMessage", "countRows", "problems",
                      "problemLine", "canVerify"});
  }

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
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void coordinatorChanged();
  void isRunningChanged();
  void hasResultChanged();
  void okChanged();
  void errorMessageChanged();
  void countRowsChanged();
  void problemsChanged();
  void problemLineChanged();
  void canVerifyChanged();

 private:
  QCoro::Task<void> run();

  QPointer<BackupCoordinator> coordinator_;
  bool isRunning_ = false;
  std::optional<BackupVerifyResult> result_;
  QString errorMessage_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
