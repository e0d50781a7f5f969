// BackupRestoreSheetModel: the restore sheet's state: confirm (the typed word must be
// "REPLACE"), restoring (the coordinator's step message) and done, then the aside libraries the
// user may remove. The coordinator's restore stops the server, waits for its exit, swaps the
// library and launches the server again. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include "Backup/BackupCoordinator.hpp"

namespace mivo {

class BackupRestoreSheetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::BackupCoordinator* coordinator READ coordinator WRITE setCoordinator NOTIFY changed)
  Q_PROPERTY(QString typedConfirmation MEMBER typed_ NOTIFY changed)
  Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY changed)
  Q_PROPERTY(bool didFinish READ didFinish NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  // After a restore that could not bring everything back: what is missing, one line each.
  Q_PROPERTY(QString lostText READ lostText NOTIFY changed)
  Q_PROPERTY(QString confirmationWord READ confirmationWord CONSTANT)
  Q_PROPERTY(bool canReplace READ canReplace NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)

 public:
  explicit BackupRestoreSheetModel(QObject* parent = nullptr) : QObject(parent) {}

  BackupCoordinator* coordinator() const { return coordinator_; }
  void setCoordinator(BackupCoordinator* coordinator);
  bool isRestoring() const { return isRestoring_; }
  bool didFinish() const { return didFinish_; }
  QString errorMessage() const { return errorMessage_; }
  QString lostText() const { return lostText_; }
  static QString confirmationWord() { return QStringLiteral("REPLACE"); }
  // The typed word, spaces and tabs trimmed at both ends, equals the word exactly.
  bool canReplace() const;
  QString explanation() const;

  Q_INVOKABLE void startRestore();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> run();

  QPointer<BackupCoordinator> coordinator_;
  QString typed_, errorMessage_, lostText_;
  bool isRestoring_ = false, didFinish_ = false;
};

}  // namespace mivo
