/*
 * Turns a checkpoint into compact JSON and back, and keeps one such file per direction current on
 * disk. Loading decodes strictly and falls back to an empty checkpoint of the requested direction,
 * while writing replaces the old file only when the new one is complete. The saver holds no
 * checkpoint itself: it counts requests and, when a write is due, asks its two callbacks for the
 * folder and the current state. The encoder and decoder must agree on the member names and on the
 * flat layout of the progress list.
 */
#include "SelfHost/Migration/MigrationCheckpoint.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>

namespace mivo {

namespace {

// QJsonValue::toInt() silently gives 0 for a fraction or a number outside int, so both are refused
// here first. 3.0 passes; 3.5 becomes 3 in the cast and no longer compares equal.
bool isInteger(const QJsonValue& v) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  return d == static_cast<double>(static_cast<qint64>(d)) && d >= -2147483648.0 && d <= 2147483647.0;
}

// A missing member reads as an undefined value and fails its type test, so absent and mistyped
// members are refused alike instead of passing for a count of 0.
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

void appendJSONString(QByteArray& out, const QString& text) {
  // The UTF-8 goes straight into the output; only text that needs escaping is rewritten.
  const qsizetype start = out.size() + 1;
  // Sized for the worst case: a UTF-16 unit needs at most three UTF-8 bytes. Into an empty buffer,
  // "abc" starts at 1, grows the buffer to 11 bytes and is cut back to 4 once the encoder has
  // reported its end.
  out.resize(start + text.size() * 3 + 1);
  out[start - 1] = '"';
  QStringEncoder encoder(QStringEncoder::Utf8);
  char* end = encoder.appendToBuffer(out.data() + start, text);
  out.resize(end - out.constData());
  // The cast matters where char is signed: bytes of a multi-byte character would otherwise compare
  // as negative, fall below 0x20 and be taken for control characters.
  const auto plain = [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; };
  if (!std::all_of(out.cbegin() + start, out.cend(), plain)) {
    // Escaping lengthens the text, so the encoded part is copied out before the buffer is cut back
    // to the opening quote and refilled.
    const QByteArray raw = out.mid(start);
    out.truncate(start);
    for (const char c : raw) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (byte < 0x20) {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

// The map iterates in key order, so equal maps always give the same bytes.
void appendJSONObject(QByteArray& out, const std::map<QString, QString>& members) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : members) {
    if (!first) out += ',';
    first = false;
    appendJSONString(out, name);
    out += ':';
    appendJSONString(out, value);
  }
  out += '}';
}

}  // namespace

// The checkpoint is written directly as bytes: the done set grows to tens of thousands of keys,
// and building a JSON document of them first costs many times the write itself.
QByteArray MigrationCheckpoint::encode() const {
  QByteArray out;
  // Only a reservation, so a low guess costs a reallocation and nothing else. The 6 added per map
  // entry covers four quotes, a colon and a comma; escapes and non-ASCII text can exceed the
  // estimate.
  qsizetype estimate = 128 + static_cast<qsizetype>(progress.size()) * 80;
  for (const auto& key : done) estimate += key.size() + 4;
  for (const auto& [k, v] : mediaMap) estimate += k.size() + v.size() + 6;
  for (const auto& [k, v] : cursors) estimate += k.size() + v.size() + 6;
  out.reserve(estimate);
  out += "{\"direction\":";
  appendJSONString(out, rawValue(direction));
  out += ",\"progress\":[";
  bool first = true;
  for (const auto& [family, p] : progress) {
    if (!first) out += ',';
    first = false;
    // Name and counts go out as two neighbouring elements of one flat array, which decode() reads
    // back in steps of two.
    appendJSONString(out, rawValue(family));
    out += ",{\"done\":" + QByteArray::number(p.done) + ",\"total\":" + QByteArray::number(p.total) +
           ",\"skipped\":" + QByteArray::number(p.skipped) +
           ",\"finished\":" + (p.finished ? "true" : "false") + '}';
  }
  out += "],\"mediaMap\":";
  appendJSONObject(out, mediaMap);
  out += ",\"done\":[";
  first = true;
  for (const auto& key : done) {
    if (!first) out += ',';
    first = false;
    appendJSONString(out, key);
  }
  out += "],\"cursors\":";
  appendJSONObject(out, cursors);
  out += '}';
  return out;
}

// The first failed check abandons the partly filled local value, so a caller never receives half a
// checkpoint. Members with unknown names are ignored.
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
  // An odd length would leave a name without its counts, and the loop would index past the end of
  // the array.
  if (pairs.size() % 2 != 0) return std::nullopt;
  for (qsizetype i = 0; i < pairs.size(); i += 2) {
    if (!pairs[i].isString()) return std::nullopt;
    const auto family = migrationFamilyFromRaw(pairs[i].toString());
    const auto p = progressFrom(pairs[i + 1]);
    // A family name that is not recognised refuses the whole checkpoint, not just its own entry. A
    // repeated name is accepted and the later counts win.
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

namespace {
// The colon ends the family name, so a family "ab" would match "ab:1" but not "abc:1".
QString cursorPrefix(MigrationFamily family) { return rawValue(family) + QLatin1Char(':'); }
}  // namespace

void MigrationCheckpoint::dropCursors(MigrationFamily family) {
  const QString prefix = cursorPrefix(family);
  // The loop header has no increment because erase() invalidates the current iterator and returns
  // the next one.
  for (auto it = cursors.begin(); it != cursors.end();) {
    if (it->first.startsWith(prefix))
      it = cursors.erase(it);
    else
      ++it;
  }
}

// Loading and writing both take the name from here; a change leaves files stored under the former
// name unread.
QString checkpointFileName(MigrationDirection direction) {
  return QStringLiteral("migration-") + rawValue(direction) + QStringLiteral(".json");
}

MigrationCheckpoint loadCheckpoint(const QString& folder, MigrationDirection direction) {
  QFile file(QDir(folder).filePath(checkpointFileName(direction)));
  // The empty folder has to be ruled out because QDir treats an empty path as the current
  // directory.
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
  // A short write is cancelled so that the partial data never takes the place of the existing
  // file; the swap happens only in commit().
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Both callbacks are kept and called again for each write, so whatever they refer to must outlive
// the saver.
CheckpointSaver::CheckpointSaver(std::function<QString()> folder,
                                 std::function<const MigrationCheckpoint&()> source)
    : folder_(std::move(folder)), source_(std::move(source)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kBatchIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { flush(false); });
  // The clock needs a start before elapsed() means anything; it also makes the first batch wait
  // like the later ones.
  sinceWrite_.start();
}

void CheckpointSaver::request() {
  ++pending_;
  // Within two seconds of the last write, requests 1 to 99 only count and the 100th writes. After
  // a longer quiet spell a single request writes at once.
  if (pending_ >= kBatchUnits || sinceWrite_.elapsed() >= kBatchIntervalMs) {
    write();
    return;
  }
  // A running timer is left alone: restarting it on each request would keep pushing the write
  // back.
  if (!timer_.isActive()) timer_.start();
}

void CheckpointSaver::flush(bool always) {
  if (always || pending_ > 0) write();
}

void CheckpointSaver::write() {
  // Stopping the timer and clearing the count here gives all three routes, full batch, timer and
  // flush, the same fresh start. The write count includes attempts that fail.
  timer_.stop();
  pending_ = 0;
  sinceWrite_.restart();
  ++writes_;
  // A failed write leaves the older file; the run goes on with the checkpoint in memory.
  (void)writeCheckpoint(folder_(), source_());
}

}  // namespace mivo
