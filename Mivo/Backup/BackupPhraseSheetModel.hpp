// BackupPhraseSheetModel: the state and rules of the recovery-phrase sheet. "setup": the server
// generates a phrase when the sheet opens; the user takes it or types an own one, ticks the
// acknowledgement, confirms a new phrase by typing it again and saves it through the
// coordinator. "reveal": the stored phrase stays hidden until asked for, then can be copied.
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "Backup/BackupCoordinator.hpp"

namespace mivo {

class BackupPhraseSheetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::BackupCoordinator* coordinator READ coordinator WRITE setCoordinator NOTIFY changed)
  Q_PROPERTY(QString mode MEMBER mode_ NOTIFY changed)
  Q_PROPERTY(QString phrase MEMBER phrase_ NOTIFY changed)
  Q_PROPERTY(bool isLoading MEMBER isLoading_ NOTIFY changed)
  Q_PROPERTY(bool isRevealed MEMBER isRevealed_ NOTIFY changed)
  Q_PROPERTY(bool wroteItDown MEMBER wroteItDown_ NOTIFY changed)
  Q_PROPERTY(bool isTypingOwn MEMBER isTypingOwn_ NOTIFY changed)
  Q_PROPERTY(QString ownPhrase MEMBER ownPhrase_ NOTIFY changed)
  Q_PROPERTY(QString confirmation MEMBER confirmation_ NOTIFY changed)
  Q_PROPERTY(QString errorMessage MEMBER errorMessage_ NOTIFY changed)
  Q_PROPERTY(bool isNewPhrase READ isNewPhrase NOTIFY changed)
  Q_PROPERTY(bool confirmationMatches READ confirmationMatches NOTIFY changed)
  Q_PROPERTY(bool showsMismatch READ showsMismatch NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QStringList words READ words NOTIFY changed)
  Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
  Q_PROPERTY(QString ownPhraseHelp READ ownPhraseHelp NOTIFY changed)

 public:
  explicit BackupPhraseSheetModel(QObject* parent = nullptr);

  BackupCoordinator* coordinator() const { return coordinator_; }
  void setCoordinator(BackupCoordinator* coordinator);
  bool isNewPhrase() const { return coordinator_ && coordinator_->isNewPhrase(); }
  QString candidatePhrase() const { return (isTypingOwn_ ? ownPhrase_ : phrase_).trimmed(); }
  bool confirmationMatches() const;
  bool showsMismatch() const { return !confirmation_.isEmpty() && !confirmationMatches(); }
  bool canSave() const;
  QStringList words() const;
  // The word grid: {number, word} from 1.
  QVariantList cells() const;
  QString ownPhraseHelp() const;
  // Whitespace runs folded to one space, trimmed, canonically composed.
  static QString comparable(const QString& text);

  Q_INVOKABLE void generate();
  Q_INVOKABLE void save();
  Q_INVOKABLE void showStoredPhrase();
  Q_INVOKABLE void toggleOwnPhrase();
  Q_INVOKABLE void copy();

 Q_SIGNALS:
  void changed();
  void stored();  // after a successful save; the sheet closes

 private:
  QCoro::Task<void> runGenerate();
  QCoro::Task<void> runSave();
  QCoro::Task<void> runReveal();

  QPointer<BackupCoordinator> coordinator_;
  QString mode_ = QStringLiteral("setup");
  QString phrase_, ownPhrase_, confirmation_, errorMessage_, revealed_;
  bool isLoading_ = false, isRevealed_ = false, wroteItDown_ = false, isTypingOwn_ = false;
};

}  // namespace mivo
