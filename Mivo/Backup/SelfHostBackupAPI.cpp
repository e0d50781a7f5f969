/*
 * Talks to the backup routes of the self-host server and keeps the recovery phrase in the
 * keychain. Each request method awaits the client, which yields one of the result types (their
 * decodeV2 reads the answer's "data" object), and passes a V2ProductionAPIError through
 * rethrowAsBackupError, so callers see SelfHostBackupError instead. The posting routes share
 * postLong and its long timeout; status makes a plain get. The keychain methods block and report
 * failure by their return value and the log, not by these exceptions.
 */
#include "Backup/SelfHostBackupAPI.hpp"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "Data/AppLog.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/OffMain.hpp"
#include "Data/SelfHostSecretStore.hpp"

namespace mivo {

namespace {

using nlohmann::json;

// The answer's "data" object; a missing or null one is unreadable.
coding::ObjectReader dataOf(const json& root) {
  const coding::ObjectReader answer(root, {});
  return {answer.required("data"), answer.pathTo("data")};
}

// Whole JSON numbers only: 3.0 is refused.
std::optional<qint64> optInt(const coding::ObjectReader& object, const char* key) {
  // An absent member gives none, and so does a null one; a member of another type fails the whole
  // decoding with its path.
  const json* value = object.member(key);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) coding::typeMismatch(object.pathTo(key), "an integer");
  // The check above also lets unsigned numbers through, so 18446744073709551615 gets this far and
  // is refused here because it does not fit qint64.
  const auto integer = coding::exactInteger(*value);
  if (!integer) coding::dataCorrupted(object.pathTo(key), QStringLiteral("Integer out of range"));
  return integer;
}

BackupVerifyResult verifyFrom(const coding::ObjectReader& d) {
  // Absent fields fall back to the struct's defaults, so an empty object reads as a verification
  // that was not ok. A field of the wrong type still fails.
  BackupVerifyResult r;
  r.ok = d.flag("ok").value_or(false);
  r.manifestId = d.text("manifestId");
  r.bookmarks = optInt(d, "bookmarks").value_or(0);
  r.mediaObjects = optInt(d, "mediaObjects").value_or(0);
  r.mediaBytes = optInt(d, "mediaBytes").value_or(0);
  r.verifiedAt = d.text("verifiedAt");
  r.errors = d.texts("errors").value_or(QStringList());
  return r;
}

QByteArray passphraseBody(const QString& phrase) {
  // dump escapes quotes and backslashes in the phrase, which joining strings by hand would not.
  return QByteArray::fromStdString(json{{"passphrase", phrase.toStdString()}}.dump());
}

// The request layer's encodable body.
struct RawBody {
  QByteArray bytes;
  QByteArray encode() const { return bytes; }
};

}  // namespace

BackupStatus BackupStatus::decodeV2(const QByteArray& body) {
  const json root = coding::parseJSON(body);
  const coding::ObjectReader d = dataOf(root);
  BackupStatus s;
  s.lastRunAt = d.text("lastRunAt");
  s.lastManifest = d.text("lastManifest");
  s.sizeBytes = optInt(d, "sizeBytes");
  s.chunkCount = optInt(d, "chunkCount");
  s.error = d.text("error");
  s.lastVerifiedAt = d.text("lastVerifiedAt");
  (void)d.record("lastVerifyResult", [](const json& value, const coding::CodingPath& at) {
    // The record is read only to check it, and the result is dropped. A malformed one still fails
    // the whole status, with a path such as data.lastVerifyResult.errors.
    return verifyFrom(coding::ObjectReader(value, at));
  });
  return s;
}

BackupRunResult BackupRunResult::decodeV2(const QByteArray& body) {
  const json root = coding::parseJSON(body);
  const coding::ObjectReader d = dataOf(root);
  return {d.text("manifestName"), optInt(d, "chunksWritten"), optInt(d, "bytesWritten")};
}

BackupVerifyResult BackupVerifyResult::decodeV2(const QByteArray& body) {
  const json root = coding::parseJSON(body);
  return verifyFrom(dataOf(root));
}

BackupRestoreResult BackupRestoreResult::decodeV2(const QByteArray& body) {
  const json root = coding::parseJSON(body);
  const coding::ObjectReader d = dataOf(root);
  // The server's "path" is the one field that must be there; without it the caller would not know
  // where the restored copy lies.
  return {d.requiredText("path"), d.text("manifestName"), optInt(d, "mediaObjects")};
}

GeneratedPhrase GeneratedPhrase::decodeV2(const QByteArray& body) {
  const json root = coding::parseJSON(body);
  return {dataOf(root).requiredText("passphrase")};
}

// utf8_ is built from message_, not from the moved-from parameter, which works because message_ is
// declared before it. The copy lets what() return a pointer that lasts as long as the error.
SelfHostBackupError::SelfHostBackupError(Kind kind, QString message, std::optional<QString> code)
    : kind_(kind), message_(std::move(message)), code_(std::move(code)), utf8_(message_.toStdString()) {}

SelfHostBackupError SelfHostBackupError::failed(QString message, std::optional<QString> code) {
  return {Kind::failed, std::move(message), std::move(code)};
}

SelfHostBackupError SelfHostBackupError::needsNewerServer() {
  return {Kind::needsNewerServer, QStringLiteral("Backup needs a newer server build."), std::nullopt};
}

// `error` must not be null. Rethrowing it lets the catch clause pick by type.
void rethrowAsBackupError(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const V2ProductionAPIError& e) {
    using Case = V2ProductionAPIError::Case;
    if (e.errorCase() == Case::http) {
      const int status = e.statusCode();
      // The status is looked at before code and message, so a 404 means a server without the route
      // whatever text it carries.
      if (status == 404 || status == 405 || status == 501) throw SelfHostBackupError::needsNewerServer();
      if (e.code() && *e.code() == QLatin1String("self_hosted_backup_unconfigured"))
        throw SelfHostBackupError::failed(
            QStringLiteral("The local server is running without a backup folder. Quit and reopen Mivo, and "
                           "rebuild mivo-zuvaduv if this keeps happening."),
            e.code());
      // The server's own message comes before the general text, which is left for answers without
      // one.
      if (e.message()) throw SelfHostBackupError::failed(*e.message(), e.code());
      throw SelfHostBackupError::failed(QStringLiteral("The local server rejected the backup request (") +
                                            QString::number(status) + QStringLiteral(")."),
                                        e.code());
    }
    if (e.errorCase() == Case::decoding) throw SelfHostBackupError::needsNewerServer();
    throw SelfHostBackupError::failed(e.userMessage());
  }
}

QString normalizedRecoveryPhrase(const QString& phrase) {
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
  // Skipping empty parts is what trims the ends. A phrase of white space alone becomes empty.
  return phrase.normalized(QString::NormalizationForm_C)
      .split(kSpaces, Qt::SkipEmptyParts)
      .join(QLatin1Char(' '));
}

// Posts a body that is already encoded and waits up to longTimeout_ seconds. Just one of `answer`
// and `failure` is set after the try, so reading `answer` at the end is valid. Other exception
// types leave the coroutine unchanged.
template <class T>
QCoro::Task<T> SelfHostBackupAPI::postLong(QString path, QByteArray body) {
  RawBody raw{std::move(body)};
  std::optional<T> answer;
  std::exception_ptr failure;
  try {
    answer.emplace(co_await client_.post<T>(std::move(path), std::move(raw), std::nullopt, longTimeout_));
  } catch (const V2ProductionAPIError&) {
    failure = std::current_exception();
  }
  if (failure) rethrowAsBackupError(failure);
  co_return std::move(*answer);
}

QCoro::Task<BackupStatus> SelfHostBackupAPI::status() {
  const QString path = QStringLiteral("backup/status");
  std::optional<BackupStatus> answer;
  std::exception_ptr failure;
  try {
    answer.emplace(co_await client_.get<BackupStatus>(path));
  } catch (const V2ProductionAPIError&) {
    failure = std::current_exception();
  }
  if (failure) rethrowAsBackupError(failure);
  co_return std::move(*answer);
}

QCoro::Task<BackupRunResult> SelfHostBackupAPI::run(QString passphrase) {
  co_return co_await postLong<BackupRunResult>(QStringLiteral("backup/run"), passphraseBody(passphrase));
}

QCoro::Task<BackupVerifyResult> SelfHostBackupAPI::verify(QString passphrase) {
  co_return co_await postLong<BackupVerifyResult>(QStringLiteral("backup/verify"),
                                                  passphraseBody(passphrase));
}

QCoro::Task<BackupRestoreResult> SelfHostBackupAPI::restore(QString passphrase,
                                                            std::optional<QString> setDir) {
  // The target is fixed to "staging": the restore yields a separate copy, whose place comes back
  // as stagingPath.
  json body{{"passphrase", passphrase.toStdString()}, {"target", "staging"}};
  if (setDir) body["setDir"] = setDir->toStdString();
  co_return co_await postLong<BackupRestoreResult>(QStringLiteral("backup/restore"),
                                                   QByteArray::fromStdString(body.dump()));
}

QCoro::Task<QString> SelfHostBackupAPI::generatePassphrase() {
  // Only fetches a phrase; storing it is left to the caller.
  const GeneratedPhrase generated =
      co_await postLong<GeneratedPhrase>(QStringLiteral("backup/passphrase/generate"), QByteArray("{}"));
  co_return generated.phrase;
}

std::optional<QString> SelfHostBackupAPI::storedPassphrase(const char* account) {
  const KeychainRead read = keychain_.read(QString::fromLatin1(kSelfHostKeychainService),
                                           QString::fromLatin1(account), KeychainKind::dataProtection);
  // No item is the normal state before a phrase is set, so it is not logged.
  if (read.status == KeychainStatus::itemNotFound) return std::nullopt;
  if (read.status != KeychainStatus::success) {
    qCWarning(AppLog::selfHost, "Keychain read for the backup passphrase failed (%d)", read.code);
    return std::nullopt;
  }
  QString text = QString::fromUtf8(read.data);
  // fromUtf8 replaces invalid bytes, so data that was not UTF-8 differs when encoded again. Such
  // an item gives none rather than an altered phrase.
  if (text.isEmpty() || text.toUtf8() != read.data) return std::nullopt;
  return text;
}

bool SelfHostBackupAPI::storePassphrase(const std::optional<QString>& phrase, const char* account) {
  const QString service = QString::fromLatin1(kSelfHostKeychainService);
  int code = 0;
  // The old item is deleted before the new one is added, and finding none to delete is fine. For
  // an empty phrase the delete is the whole job.
  const KeychainStatus removed =
      keychain_.remove(service, QString::fromLatin1(account), KeychainKind::dataProtection, &code);
  if (removed != KeychainStatus::success && removed != KeychainStatus::itemNotFound) {
    qCWarning(AppLog::selfHost, "Keychain delete for the backup passphrase failed (%d)", code);
    return false;
  }
  if (!phrase || phrase->isEmpty()) return true;
  if (keychain_.add(service, QString::fromLatin1(account), phrase->toUtf8(),
                    KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                    &code) != KeychainStatus::success) {
    qCWarning(AppLog::selfHost, "Keychain write for the backup passphrase failed (%d)", code);
    return false;
  }
  return true;
}

QCoro::Task<std::optional<QString>> SelfHostBackupAPI::storedPassphraseAsync(const char* account) {
  // `account` is captured as a bare pointer, so its text must live until the work has run; the
  // named constants do.
  auto work1 = [this, account] { return storedPassphrase(account); };
  co_return co_await offMain(pool_, std::move(work1));
}

}  // namespace mivo
