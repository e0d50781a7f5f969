/*
 * Sends the backup requests to the self-hosted server and keeps the recovery passphrase in the
 * keychain. An answer is unwrapped by dataOf and read field by field into a result: an absent or
 * null optional field becomes nullopt or a default, while one of the wrong type throws. The POST
 * requests go through postLong and its separate timeout, status is a plain get, and both turn a
 * V2ProductionAPIError into a SelfHostBackupError. The passphrase is read from the keychain on the
 * calling thread by storedPassphrase, or on the pool by storedPassphraseAsync.
 */
#include "SelfHost/Backup/SelfHostBackupAPI.hpp"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "Data/AppLog.hpp"
#include "Data/OffMain.hpp"
#include "Data/SelfHostSecretStore.hpp"

namespace mivo {

namespace {

using nlohmann::json;

// The answer's "data" object; a missing or null one is unreadable.
json dataOf(const QByteArray& body) {
  // Malformed JSON throws from the parse itself, before the checks below run.
  json root = json::parse(body.constData(), body.constData() + body.size());
  if (!root.is_object()) throw std::runtime_error("answer is not an object");
  auto it = root.find("data");
  if (it == root.end() || it->is_null()) throw std::runtime_error("answer has no data");
  if (!it->is_object()) throw std::runtime_error("data is not an object");
  // The object is moved out of the dying root, which spares a deep copy of the whole answer.
  return std::move(*it);
}

// Keeps three cases apart: absent or null gives nullopt, text gives its value even when empty, and
// any other type throws with the key's name.
std::optional<QString> optText(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string(key) + " is not text");
  return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> optInt(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // A number written with a fraction is refused even when it is whole: 3 passes, 3.0 does not.
  if (!it->is_number_integer() && !it->is_number_unsigned())
    throw std::runtime_error(std::string(key) + " is not an integer");
  return it->get<qint64>();
}

std::optional<bool> optBool(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw std::runtime_error(std::string(key) + " is not a Boolean");
  return it->get<bool>();
}

BackupVerifyResult verifyFrom(const json& d) {
  BackupVerifyResult r;
  // An answer without a verdict counts as not verified, so a missing field can't pass for a good
  // backup.
  r.ok = optBool(d, "ok").value_or(false);
  r.manifestId = optText(d, "manifestId");
  r.bookmarks = optInt(d, "bookmarks").value_or(0);
  r.mediaObjects = optInt(d, "mediaObjects").value_or(0);
  r.mediaBytes = optInt(d, "mediaBytes").value_or(0);
  r.verifiedAt = optText(d, "verifiedAt");
  if (auto it = d.find("errors"); it != d.end() && !it->is_null()) {
    if (!it->is_array()) throw std::runtime_error("errors is not a list");
    // One entry that isn't text fails the whole decode; an absent or null list leaves r.errors
    // empty.
    for (const auto& e : *it) {
      if (!e.is_string()) throw std::runtime_error("errors holds a non-text value");
      r.errors.append(QString::fromStdString(e.get<std::string>()));
    }
  }
  return r;
}

QByteArray passphraseBody(const QString& phrase) {
  // A braced list of key and value pairs becomes a JSON object, so the phrase "a b" is sent as
  // {"passphrase":"a b"}.
  return QByteArray::fromStdString(json{{"passphrase", phrase.toStdString()}}.dump());
}

// The request layer's encodable body.
struct RawBody {
  QByteArray bytes;
  // The bytes are JSON already, so they are handed on as they are; encoding them again would turn
  // the object into a quoted string.
  QByteArray encode() const { return bytes; }
};

}  // namespace

BackupStatus BackupStatus::decodeV2(const QByteArray& body) {
  const json d = dataOf(body);
  BackupStatus s;
  s.lastRunAt = optText(d, "lastRunAt");
  s.lastManifest = optText(d, "lastManifest");
  s.sizeBytes = optInt(d, "sizeBytes");
  s.chunkCount = optInt(d, "chunkCount");
  s.error = optText(d, "error");
  s.lastVerifiedAt = optText(d, "lastVerifiedAt");
  // The nested result is decoded only for its type checks: a malformed one fails the status as a
  // whole, and its values are dropped.
  if (auto it = d.find("lastVerifyResult"); it != d.end() && !it->is_null()) {
    if (!it->is_object()) throw std::runtime_error("lastVerifyResult is not an object");
    (void)verifyFrom(*it);
  }
  return s;
}

BackupRunResult BackupRunResult::decodeV2(const QByteArray& body) {
  const json d = dataOf(body);
  return {optText(d, "manifestName"), optInt(d, "chunksWritten"), optInt(d, "bytesWritten")};
}

BackupVerifyResult BackupVerifyResult::decodeV2(const QByteArray& body) { return verifyFrom(dataOf(body)); }

BackupRestoreResult BackupRestoreResult::decodeV2(const QByteArray& body) {
  const json d = dataOf(body);
  const auto path = optText(d, "path");
  // The path is the one field a restore answer must have; the name and the count may be missing.
  if (!path) throw std::runtime_error("restore answer has no path");
  return {*path, optText(d, "manifestName"), optInt(d, "mediaObjects")};
}

GeneratedPhrase GeneratedPhrase::decodeV2(const QByteArray& body) {
  const json d = dataOf(body);
  const auto phrase = optText(d, "passphrase");
  if (!phrase) throw std::runtime_error("no passphrase");
  return {*phrase};
}

// utf8_ is made from message_, as the parameter has been moved from by then. Members are
// initialized in the order of their declaration, so message_ must stay declared before utf8_.
SelfHostBackupError::SelfHostBackupError(Kind kind, QString message, std::optional<QString> code)
    : kind_(kind), message_(std::move(message)), code_(std::move(code)), utf8_(message_.toStdString()) {}

SelfHostBackupError SelfHostBackupError::failed(QString message, std::optional<QString> code) {
  return {Kind::failed, std::move(message), std::move(code)};
}

SelfHostBackupError SelfHostBackupError::needsNewerServer() {
  return {Kind::needsNewerServer, QStringLiteral("Backup needs a newer server build."), std::nullopt};
}

// Leaves only by throwing, which the callers rely on when they read their answer afterwards. The
// pointer must not be null. An exception other than V2ProductionAPIError passes through unchanged.
void rethrowAsBackupError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const V2ProductionAPIError& e) {
    using Case = V2ProductionAPIError::Case;
    if (e.errorCase() == Case::http) {
      const int status = e.statusCode();
      // These statuses are taken as a server that lacks the route. They are tested first, so a 404
      // reports the old server even if it also carries a code or a message.
      if (status == 404 || status == 405 || status == 501) throw SelfHostBackupError::needsNewerServer();
      if (e.code() && *e.code() == QLatin1String("self_hosted_backup_unconfigured"))
        throw SelfHostBackupError::failed(
            QStringLiteral("The local server is running without a backup folder. Quit and reopen Mivo, and "
                           "rebuild mivo-zuvaduv if this keeps happening."),
            e.code());
      // The server's own words win over the general text, which serves an answer without a
      // message: status 500 then ends in "(500).".
      if (e.message()) throw SelfHostBackupError::failed(*e.message(), e.code());
      throw SelfHostBackupError::failed(QStringLiteral("The local server rejected the backup request (") +
                                            QString::number(status) + QStringLiteral(")."),
                                        e.code());
    }
    // An answer that can't be decoded is told as a version mismatch too, not as a failed backup.
    if (e.errorCase() == Case::decoding) throw SelfHostBackupError::needsNewerServer();
    throw SelfHostBackupError::failed(e.localizedDescription());
  }
}

// Makes differently typed forms of one phrase equal: composed characters first, then single spaces
// with none at the ends, so " one\t two " becomes "one two". The requests and storePassphrase here
// use a phrase as given, so normalizing is up to their caller.
QString normalizedRecoveryPhrase(const QString& phrase) {
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
  return phrase.normalized(QString::NormalizationForm_C)
      .split(kSpaces, Qt::SkipEmptyParts)
      .join(QLatin1Char(' '));
}

// Path and body are taken by value because the coroutine may outlive the caller's arguments while
// it is suspended. T supplies the decoding and needs no default constructor, since the answer
// waits in an optional.
template <class T>
QCoro::Task<T> SelfHostBackupAPI::postLong(QString path, QByteArray body) {
  RawBody raw{std::move(body)};
  std::optional<T> answer;
  std::exception_ptr failure;
  try {
    answer.emplace(co_await client_.post<T>(std::move(path), std::move(raw), std::nullopt, longTimeout_));
  } catch (const V2ProductionAPIError&) {
    // Only kept here and translated once the handler has ended. Either failure or answer is set
    // after the try, so the dereference below is reached only with a value.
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
  // The target is fixed to "staging". setDir is added only when given, so without it the key is
  // absent rather than null.
  json body{{"passphrase", passphrase.toStdString()}, {"target", "staging"}};
  if (setDir) body["setDir"] = setDir->toStdString();
  co_return co_await postLong<BackupRestoreResult>(QStringLiteral("backup/restore"),
                                                   QByteArray::fromStdString(body.dump()));
}

QCoro::Task<QString> SelfHostBackupAPI::generatePassphrase() {
  const GeneratedPhrase generated =
      co_await postLong<GeneratedPhrase>(QStringLiteral("backup/passphrase/generate"), QByteArray("{}"));
  co_return generated.phrase;
}

std::optional<QString> SelfHostBackupAPI::storedPassphrase(const char* account) {
  const KeychainRead read = keychain_.read(QString::fromLatin1(kSelfHostKeychainService),
                                           QString::fromLatin1(account), KeychainKind::dataProtection);
  if (read.status == KeychainStatus::itemNotFound) return std::nullopt;
  // Callers get the same nullopt for a failed read as for a missing item; the log line is what
  // tells them apart.
  if (read.status != KeychainStatus::success) {
    qCWarning(AppLog::selfHost, "Keychain read for the backup passphrase failed (%d)", read.code);
    return std::nullopt;
  }
  const QString text = QString::fromUtf8(read.data);
  // Bytes that aren't valid UTF-8 decode to replacement characters and no longer encode to the
  // same data: a lone 0xFF comes back as three bytes. Such an item counts as no passphrase instead
  // of yielding an altered one.
  if (text.isEmpty() || text.toUtf8() != read.data) return std::nullopt;
  return text;
}

// Replaces by removing and then adding, so an item that was never there is no error. Without a
// phrase, or with an empty one, the removal is the whole job and true means nothing is stored.
bool SelfHostBackupAPI::storePassphrase(const std::optional<QString>& phrase, const char* account) {
  const QString service = QString::fromLatin1(kSelfHostKeychainService);
  int code = 0;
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
  // The job holds this object and the bare account pointer, not a copy of the text; both must stay
  // valid until it has run, as a string literal does.
  auto work1 = [this, account] { return storedPassphrase(account); };
  co_return co_await offMain(pool_, std::move(work1));
}

}  // namespace mivo
