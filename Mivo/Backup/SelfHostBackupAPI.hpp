// SelfHostBackupAPI: the application's client of the self-host server's backup routes
// ("backup/status", "backup/run", "backup/verify", "backup/restore",
// "backup/passphrase/generate") and the keeper of the recovery phrase's keychain item. Route
// failures become SelfHostBackupError ("needsNewerServer" for a server without the routes or an
// answer this build cannot read). Run, verify and restore wait as long as the server works (a
// long deadline, not the request layer's 20 s). Main thread; keychain calls block and are meant
// for the thread pool (the *Async forms go there).
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <exception>
#include <optional>
#include <string>

#include "Data/ServiceError.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Platform/Keychain.hpp"

namespace mivo {

inline constexpr const char* kBackupPassphraseAccount = "backup-passphrase";
// The phrase as the user typed it, kept only when it differs from its normalised form, for a
// backup made before phrases were normalised.
inline constexpr const char* kBackupTypedPassphraseAccount = "backup-passphrase-typed";

struct BackupStatus {
  std::optional<QString> lastRunAt, lastManifest, error, lastVerifiedAt;
  std::optional<qint64> sizeBytes, chunkCount;
  static BackupStatus decodeV2(const QByteArray& body);
};

struct BackupRunResult {
  std::optional<QString> manifestName;
  std::optional<qint64> chunksWritten, bytesWritten;
  static BackupRunResult decodeV2(const QByteArray& body);
};

struct BackupVerifyResult {
  bool ok = false;
  std::optional<QString> manifestId;
  qint64 bookmarks = 0, mediaObjects = 0, mediaBytes = 0;
  std::optional<QString> verifiedAt;
  QStringList errors;
  bool operator==(const BackupVerifyResult&) const = default;
  static BackupVerifyResult decodeV2(const QByteArray& body);
};

struct BackupRestoreResult {
  QString stagingPath;
  std::optional<QString> manifestName;
  std::optional<qint64> mediaObjects;
  static BackupRestoreResult decodeV2(const QByteArray& body);
};

struct GeneratedPhrase {
  QString phrase;
  static GeneratedPhrase decodeV2(const QByteArray& body);
};

class SelfHostBackupError : public ServiceError {
 public:
  enum class Kind { failed, needsNewerServer };
  static SelfHostBackupError failed(QString message, std::optional<QString> code = std::nullopt);
  static SelfHostBackupError needsNewerServer();

  Kind kind() const { return kind_; }
  const QString& description() const { return message_; }
  const std::optional<QString>& code() const { return code_; }
  // The server refused the recovery phrase.
  bool isWrongPassphrase() const { return code_ && *code_ == QLatin1String("backup_passphrase_invalid"); }
  const char* what() const noexcept override { return utf8_.c_str(); }
  bool operator==(const SelfHostBackupError& o) const { return kind_ == o.kind_ && message_ == o.message_; }

 private:
  SelfHostBackupError(Kind kind, QString message, std::optional<QString> code);
  Kind kind_;
  QString message_;
  std::optional<QString> code_;
  std::string utf8_;
};

// The failure of a route as the callers see it; errors not from the request layer pass unchanged.
[[noreturn]] void rethrowAsBackupError(std::exception_ptr error);

// NFC, white space runs folded to one space, trimmed.
QString normalizedRecoveryPhrase(const QString& phrase);

class SelfHostBackupAPI {
 public:
  static constexpr int kDefaultLongTimeoutSeconds = 6 * 3600;

  SelfHostBackupAPI(V2ProductionAPIClient& client, Keychain& keychain, QThreadPool& pool,
                    int longTimeoutSeconds = kDefaultLongTimeoutSeconds)
      : client_(client), keychain_(keychain), pool_(pool), longTimeout_(longTimeoutSeconds) {}

  QCoro::Task<BackupStatus> status();
  QCoro::Task<BackupRunResult> run(QString passphrase);
  QCoro::Task<BackupVerifyResult> verify(QString passphrase);
  // `setDir`: a set folder inside the server's backup folder to restore from instead of its own.
  QCoro::Task<BackupRestoreResult> restore(QString passphrase, std::optional<QString> setDir = std::nullopt);
  QCoro::Task<QString> generatePassphrase();

  // Blocking keychain calls. A read failure is logged and gives none; a write says whether the
  // keychain took it (an absent or empty phrase removes the item).
  std::optional<QString> storedPassphrase(const char* account = kBackupPassphraseAccount);
  bool storePassphrase(const std::optional<QString>& phrase, const char* account = kBackupPassphraseAccount);
  QCoro::Task<std::optional<QString>> storedPassphraseAsync(const char* account = kBackupPassphraseAccount);

  QThreadPool& pool() { return pool_; }

 private:
  template <class T>
  QCoro::Task<T> postLong(QString path, QByteArray body);

  V2ProductionAPIClient& client_;
  Keychain& keychain_;
  QThreadPool& pool_;
  int longTimeout_;
};

}  // namespace mivo
