#include "SelfHost/Migration/MigrationCheckpoint.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace mivo {

namespace {

QJsonObject progressObject(const FamilyProgress& p) {
  return QJsonObject{{QStringLiteral("done"), p.done},
                     {QStringLiteral("total"), p.total},
                     {QStringLiteral("skipped"), p.skipped},
                     {QStringLiteral("finished"), p.finished}};
}

bool isInteger(const QJsonValue& v) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  return d == static_cast<double>(static_cast<qint64>(d)) && d >= -2147483648.0 && d <= 2147483647.0;
}

std::optional<FamilyProgress> progressFrom(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const auto done = o.value(QStringLiteral("done"));
  const auto total = o.value(QStringLiteral("total"));
  const auto skipped = o.value(QStringLiteral("skipped"));
  const auto finished = o.value(QStringLiteral("finished"));
  if (!isInteger(done) || !isInteger(total) || !isInteger(skipped) || !finished.isBool()) return std::nullopt;
  return FamilyProgress{done.toInt(), total.toInt(), skipped.toInt(), finished.toBool()};
}

std::optional<std::map<QString, QString>> stringMap(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  std::map<QString, QString> out;
  const QJsonObject o = value.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    out[it.key()] = it.value().toString();
  }
  return out;
}

}  // namespace

QByteArray MigrationCheckpoint::encode() const {
  QJsonArray pairs;
  for (const auto& [family, p] : progress) {
    pairs.append(rawValue(family));
    pairs.append(progressObject(p));
  }
  QJsonObject media;
  for (const auto& [k, v] : mediaMap) media.insert(k, v);
  QJsonArray doneKeys;
  for (const auto& key : done) doneKeys.append(key);
  QJsonObject cursorObject;
  for (const auto& [k, v] : cursors) cursorObject.insert(k, v);
  const QJsonObject root{{QStringLiteral("direction"), rawValue(direction)},
                         {QStringLiteral("progress"), pairs},
                         {QStringLiteral("mediaMap"), media},
                         {QStringLiteral("done"), doneKeys},
                         {QStringLiteral("cursors"), cursorObject}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<MigrationCheckpoint> MigrationCheckpoint::decode(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  MigrationCheckpoint c;
  const auto direction = root.value(QStringLiteral("direction"));
  if (!direction.isString()) return std::nullopt;
  const auto d = migrationDirectionFromRaw(direction.toString());
  if (!d) return std::nullopt;
  c.direction = *d;

  const auto progress = root.value(QStringLiteral("progress"));
  if (!progress.isArray()) return std::nullopt;
  const QJsonArray pairs = progress.toArray();
  if (pairs.size() % 2 != 0) return std::nullopt;
  for (qsizetype i = 0; i < pairs.size(); i += 2) {
    if (!pairs[i].isString()) return std::nullopt;
    const auto family = migrationFamilyFromRaw(pairs[i].toString());
    const auto p = progressFrom(pairs[i + 1]);
    if (!family || !p) return std::nullopt;
    c.progress[*family] = *p;
  }

  auto media = stringMap(root.value(QStringLiteral("mediaMap")));
  if (!media) return std::nullopt;
  c.mediaMap = std::move(*media);

  const auto done = root.value(QStringLiteral("done"));
  if (!done.isArray()) return std::nullopt;
  for (const auto& key : done.toArray()) {
    if (!key.isString()) return std::nullopt;
    c.done.insert(key.toString());
  }

  auto cursors = stringMap(root.value(QStringLiteral("cursors")));
  if (!cursors) return std::nullopt;
  c.cursors = std::move(*cursors);
  return c;
}

void MigrationCheckpoint::dropCursors(MigrationFamily family) {
  const QString prefix = rawValue(family) + QLatin1Char(':');
  for (auto it = cursors.begin(); it != cursors.end();) {
    if (it->first.startsWith(prefix))
      it = cursors.erase(it);
    else
      ++it;
  }
}

QString checkpointFileName(MigrationDirection direction) {
  return QStringLiteral("migration-") + rawValue(direction) + QStringLiteral(".json");
}

MigrationCheckpoint loadCheckpoint(const QString& folder, MigrationDirection direction) {
  QFile file(QDir(folder).filePath(checkpointFileName(direction)));
  if (!folder.isEmpty() && file.open(QIODevice::ReadOnly)) {
    auto stored = MigrationCheckpoint::decode(file.readAll());
    // A file of the other direction under this name is not this direction's memory.
    if (stored && stored->direction == direction) return *stored;
  }
  MigrationCheckpoint fresh;
  fresh.direction = direction;
  return fresh;
}

bool writeCheckpoint(const QString& folder, const MigrationCheckpoint& checkpoint) {
  if (folder.isEmpty() || !QDir(folder).exists()) return false;
  QSaveFile file(QDir(folder).filePath(checkpointFileName(checkpoint.direction)));
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = checkpoint.encode();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

CheckpointSaver::CheckpointSaver(std::function<QString()> folder,
                                 std::function<const MigrationCheckpoint&()> source)
    : folder_(std::move(folder)), source_(std::move(source)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kBatchIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { flush(false); });
  sinceWrite_.start();
}

void CheckpointSaver::request() {
  ++pending_;
  if (pending_ >= kBatchUnits || sinceWrite_.elapsed() >= kBatchIntervalMs) {
    write();
    return;
  }
  if (!timer_.isActive()) timer_.start();
}

void CheckpointSaver::flush(bool always) {
  if (always || pending_ > 0) write();
}

void CheckpointSaver::write() {
  timer_.stop();
  pending_ = 0;
  sinceWrite_.restart();
  ++writes_;
  // A failed write leaves the older file; the run goes on with the checkpoint in memory.
  (void)writeCheckpoint(folder_(), source_());
}

}  // namespace mivo
