/*
 * Decides whether an opened envelope is new, by message id and send time. load fills the map at
 * construction, admit checks and records under the mutex, and save rewrites the whole file after
 * each new id. When the file can't be read, refusedThrough_ stands in for the lost ids until the
 * window has moved past it.
 */
#include "Companion/CompanionEnvelopeLedger.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <optional>
#include <utility>

#include "Data/AppLog.hpp"

namespace mivo {

namespace {

constexpr int kLedgerVersion = 1;
// Far beyond what arrives in one window; a larger file is taken for a damaged one.
constexpr qint64 kLargestLedgerFile = 4 << 20;

// The entries of a ledger file; none when it is not one.
std::optional<std::pair<std::map<QString, qint64>, qint64>> parse(const QByteArray& bytes) {
  // Invalid JSON gives a null document, which is not an object and so ends here.
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  // A missing version reads as 0 and is refused like a foreign one.
  if (object.value(QLatin1String("version")).toInt() != kLedgerVersion) return std::nullopt;
  const QJsonValue refused = object.value(QLatin1String("refusedThrough"));
  const QJsonValue envelopes = object.value(QLatin1String("envelopes"));
  if (!refused.isDouble() || !envelopes.isObject()) return std::nullopt;
  std::map<QString, qint64> seen;
  const QJsonObject entries = envelopes.toObject();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // One bad entry rejects the whole file: skipping it would forget an id without refusing its
    // envelope.
    if (it.key().isEmpty() || !it.value().isDouble()) return std::nullopt;
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above present-day
    // times in milliseconds.
    seen.emplace(it.key(), static_cast<qint64>(it.value().toDouble()));
  }
  return std::make_pair(std::move(seen), static_cast<qint64>(refused.toDouble()));
}

}  // namespace

CompanionEnvelopeLedger::CompanionEnvelopeLedger(QString path) : path_(std::move(path)) { load(); }

void CompanionEnvelopeLedger::load() {
  QFile file(path_);
  // No file is the normal first start: nothing was seen, so nothing has to be refused.
  if (!file.exists()) return;
  const QFileInfo info(path_);
  const mivo_base::MutexLock lock(mutex_);
  std::optional<std::pair<std::map<QString, qint64>, qint64>> read;
  // The size is tested first, so an oversized file is never read into memory. A failed open takes
  // the same path as damaged content.
  if (info.size() <= kLargestLedgerFile && file.open(QIODevice::ReadOnly)) read = parse(file.readAll());
  if (read) {
    seen_ = std::move(read->first);
    refusedThrough_ = read->second;
    return;
  }
  // An envelope admitted before the file was last written was sent at most the skew after it.
  const QDateTime written = info.lastModified();
  const qint64 lastWrite =
      written.isValid() ? written.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
  // With a last write at 1,000,000, an envelope admitted by then was sent no later than 1,120,000,
  // so everything up to that time is refused.
  refusedThrough_ = lastWrite + kCompanionEnvelopeMaxSkewMillis;
  qCWarning(AppLog::localAI,
            "The companion's envelope ledger was unreadable; envelopes sent before %s are refused",
            qUtf8Printable(QDateTime::fromMSecsSinceEpoch(refusedThrough_).toString(Qt::ISODate)));
}

void CompanionEnvelopeLedger::save() {
  // A ledger without a path lives in memory only.
  if (path_.isEmpty()) return;
  QJsonObject envelopes;
  for (const auto& [id, sentAt] : seen_) envelopes.insert(id, static_cast<double>(sentAt));
  const QJsonObject object{{QStringLiteral("version"), kLedgerVersion},
                           {QStringLiteral("refusedThrough"), static_cast<double>(refusedThrough_)},
                           {QStringLiteral("envelopes"), envelopes}};
  const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QSaveFile file(path_);
  // The order counts: the folder must exist before the open, and the permissions are narrowed
  // before any content is written. A failure before the commit leaves the previous file in place.
  const bool written = QDir().mkpath(QFileInfo(path_).absolutePath()) && file.open(QIODevice::WriteOnly) &&
                       file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                       file.write(bytes) == bytes.size() && file.commit();
  if (!written)
    qCWarning(AppLog::localAI, "The companion's envelope ledger could not be written: %s",
              qUtf8Printable(file.errorString()));
}

bool CompanionEnvelopeLedger::admit(const QByteArray& envelope, qint64 nowMillis) {
  // Bytes that are not a JSON object give an empty object, so the id is empty and the envelope is
  // refused below.
  const QJsonObject object = QJsonDocument::fromJson(envelope).object();
  const QString id = object.value(QStringLiteral("messageId")).toString();
  const QJsonValue sent = object.value(QStringLiteral("sentAtMillis"));
  if (id.isEmpty() || !sent.isDouble()) return false;
  const auto sentAt = static_cast<qint64>(sent.toDouble());
  const qint64 oldest = nowMillis - kCompanionEnvelopeMaxAgeMillis;
  // Both edges are allowed: at 1,000,000 a send time from 400,000 to 1,120,000 passes.
  if (sentAt < oldest || sentAt > nowMillis + kCompanionEnvelopeMaxSkewMillis) return false;
  const mivo_base::MutexLock lock(mutex_);
  // Lifts the refusal once all it covers is too old anyway: a limit of 1,120,000 ends when the
  // clock passes 1,720,000.
  if (refusedThrough_ != 0 && refusedThrough_ < oldest) refusedThrough_ = 0;
  if (sentAt <= refusedThrough_) return false;
  // Safe to forget these ids, since the same envelope sent again would now fail the window check
  // above. This keeps the map and the file small.
  std::erase_if(seen_, [oldest](const auto& entry) { return entry.second < oldest; });
  // emplace does not overwrite, so a repeated id keeps its first send time and is refused.
  if (!seen_.emplace(id, sentAt).second) return false;
  save();
  return true;
}

std::size_t CompanionEnvelopeLedger::size() const {
  const mivo_base::MutexLock lock(mutex_);
  return seen_.size();
}

}  // namespace mivo
