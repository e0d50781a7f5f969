/*
 * Keeps the sheet's state and announces every change through the one changed() signal, so derived
 * values such as canSave are read again whenever any input changes. Generating, saving and
 * revealing are coroutines started without being awaited; each holds a QPointer to the model and
 * checks it after suspending, because the sheet may be gone by then. Their failures end up in
 * errorMessage_ instead of reaching the caller.
 */
#include "Backup/BackupPhraseSheetModel.hpp"

#include "Data/UserCharacters.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

namespace mivo {

namespace {}  // namespace

BackupPhraseSheetModel::BackupPhraseSheetModel(QObject* parent) : QObject(parent) {}

// The old coordinator is disconnected first, so that it no longer refreshes this sheet.
void BackupPhraseSheetModel::setCoordinator(BackupCoordinator* coordinator) {
  if (coordinator_ == coordinator) return;
  if (coordinator_) disconnect(coordinator_, nullptr, this, nullptr);
  coordinator_ = coordinator;
  if (coordinator_)
    connect(coordinator_, &BackupCoordinator::changed, this, &BackupPhraseSheetModel::changed);
  Q_EMIT changed();
}

// Used for comparison only: the phrase saved is the trimmed text, not this form.
QString BackupPhraseSheetModel::comparable(const QString& text) { return normalizedRecoveryPhrase(text); }

// Two empty texts match; the length rule in canSave keeps them from being saved.
bool BackupPhraseSheetModel::confirmationMatches() const {
  return comparable(confirmation_) == comparable(candidatePhrase());
}

// A phrase of 10 characters passes for an existing backup (minimum 8) but not as a new one
// (minimum 12), which must also be confirmed.
bool BackupPhraseSheetModel::canSave() const {
  if (!wroteItDown_) return false;
  const bool isNew = isNewPhrase();
  if (userCharacterCount(candidatePhrase()) < (isNew ? 12 : 8)) return false;
  return !isNew || confirmationMatches();
}

// In setup these are the generated phrase's words, even while the user types an own one.
QStringList BackupPhraseSheetModel::words() const {
  const QString& text = mode_ == QLatin1String("reveal") ? revealed_ : phrase_;
  return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QVariantList BackupPhraseSheetModel::cells() const {
  QVariantList out;
  const QStringList all = words();
  for (qsizetype i = 0; i < all.size(); ++i)
    out.append(
        QVariantMap{{QStringLiteral("number"), QString::number(i + 1)}, {QStringLiteral("word"), all[i]}});
  return out;
}

// The 12 in this text repeats the minimum in canSave; change both together.
QString BackupPhraseSheetModel::ownPhraseHelp() const {
  if (isNewPhrase())
    return QStringLiteral(
        "At least 12 characters, and something you can reproduce exactly. Longer is stronger "
        "\u2014 this is the whole key.");
  return QStringLiteral("The phrase the backup was created with. Anything else will not open it.");
}

void BackupPhraseSheetModel::generate() { runGenerate(); }

QCoro::Task<void> BackupPhraseSheetModel::runGenerate() {
  if (!coordinator_) co_return;
  QPointer<BackupPhraseSheetModel> self(this);
  isLoading_ = true;
  Q_EMIT changed();
  try {
    const QString generated = co_await coordinator_->api().generatePassphrase();
    if (!self) co_return;
    phrase_ = generated;
  } catch (const std::exception& error) {
    if (!self) co_return;
    errorMessage_ = describeBackupFailure(error);
    // Without a generated phrase the sheet switches to typing, so setup can go on.
    isTypingOwn_ = true;
  }
  isLoading_ = false;
  Q_EMIT changed();
}

void BackupPhraseSheetModel::save() { runSave(); }

QCoro::Task<void> BackupPhraseSheetModel::runSave() {
  // The rules are checked again here, whatever state the button was in.
  if (!coordinator_ || !canSave()) co_return;
  QPointer<BackupPhraseSheetModel> self(this);
  try {
    co_await coordinator_->setRecoveryPhrase(candidatePhrase(), isNewPhrase());
    if (self) Q_EMIT stored();
  } catch (const std::exception& error) {
    if (!self) co_return;
    errorMessage_ = describeBackupFailure(error);
    Q_EMIT changed();
  }
}

void BackupPhraseSheetModel::showStoredPhrase() { runReveal(); }

QCoro::Task<void> BackupPhraseSheetModel::runReveal() {
  if (!coordinator_) co_return;
  QPointer<BackupPhraseSheetModel> self(this);
  const auto stored = co_await coordinator_->api().storedPassphraseAsync();
  if (!self) co_return;
  if (stored) {
    revealed_ = *stored;
    isRevealed_ = true;
  } else {
    errorMessage_ = QStringLiteral("This computer has no recovery phrase stored yet.");
  }
  Q_EMIT changed();
}

// Both phrases are kept, so toggling back shows the generated one again.
void BackupPhraseSheetModel::toggleOwnPhrase() {
  isTypingOwn_ = !isTypingOwn_;
  errorMessage_.clear();
  Q_EMIT changed();
}

void BackupPhraseSheetModel::copy() {
  const QString& text = mode_ == QLatin1String("reveal") ? revealed_ : phrase_;
  // With nothing to copy, the clipboard keeps its contents.
  if (text.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(text);
  }
}

}  // namespace mivo
