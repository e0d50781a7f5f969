/*
 * Saves an import run as two JSON files and puts them back together. begin writes the links once
 * and the first progress; progress then rewrites only the small file, so a batch does not cost a
 * rewrite of every link. load reads the links first and applies the progress only if its id is the
 * run's, so counts left by another run are not taken over. finish removes both. The links' order
 * must survive the round trip, because the handled count is a position in it.
 */
#include "Capture/ImportRunRecord.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <utility>

namespace mivo {

namespace {

constexpr const char* kRunFile = "import-run.json";
constexpr const char* kProgressFile = "import-progress.json";
constexpr int kVersion = 1;
constexpr qsizetype kRunWritePart = qsizetype(64) * 1024;

bool writeAtomically(const QString& path, const QJsonObject& object) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Set before anything is written, so the content is not readable by other users even while it is
  // being saved.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  // QSaveFile writes to a temporary file and puts it in place here; any return before this leaves
  // the earlier file as it was.
  return file.commit();
}

// The compact JSON of {"id", "items", "source", "version"} (the order QJsonObject keeps),
// written a link at a time: a large run is never held as one document beside its links.
bool writeRun(const QString& path, const ImportRun& run) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const auto compact = [](const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  };
  const QByteArray head = compact(QJsonObject{{QStringLiteral("id"), run.id}});
  const QByteArray tail = compact(QJsonObject{{QStringLiteral("source"), importSourceLabel(run.source)},
                                              {QStringLiteral("version"), kVersion}});
  // The document is joined from two small objects: {"id":"x"} loses its closing brace and gets the
  // items key, and {"source":"CSV","version":1} later loses its opening brace and follows the
  // closing bracket. QJsonObject does the escaping of every value.
  QByteArray part = head.left(head.size() - 1) + R"(,"items":[)";
  // Writes the part once it holds at least `below` bytes and otherwise reports success with
  // nothing written. The call with 0 after the loop writes the rest, however short.
  const auto flush = [&](qsizetype below) {
    if (part.size() < below) return true;
    const bool written = file.write(part) == part.size();
    part.clear();
    return written;
  };
  bool first = true;
  const ImportLinks& links = *run.items;
  for (std::size_t i = 0; i < links.size(); ++i) {
    QJsonObject entry{{QStringLiteral("url"), links.url(i)}, {QStringLiteral("title"), links.title(i)}};
    // The key is left out for no folder but written for an empty one, which is how load tells them
    // apart.
    if (const std::optional<QString> folder = links.folder(i))
      entry.insert(QStringLiteral("folder"), *folder);
    if (!std::exchange(first, false)) part += ',';
    part += compact(entry);
    if (!flush(kRunWritePart)) {
      file.cancelWriting();
      return false;
    }
  }
  part += "]," + tail.mid(1);
  if (!flush(0)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

std::optional<QJsonObject> readObject(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

}  // namespace

ImportRunRecord::ImportRunRecord(QString folder) : folder_(std::move(folder)) {}

// With an empty folder_ this would name a file in the working directory, so each public method
// returns before calling it.
QString ImportRunRecord::path(const char* name) const {
  return QDir(folder_).filePath(QString::fromLatin1(name));
}

std::optional<ImportRun> ImportRunRecord::load() const {
  if (folder_.isEmpty()) return std::nullopt;
  const std::optional<QJsonObject> run = readObject(path(kRunFile));
  // A missing version reads as 0 and is refused like any other that is not kVersion.
  if (!run || run->value(QLatin1String("version")).toInt() != kVersion) return std::nullopt;
  ImportRun out;
  ImportLinks::Builder items;
  out.id = run->value(QLatin1String("id")).toString();
  const std::optional<ImportSource> source =
      importSourceFromLabel(run->value(QLatin1String("source")).toString());
  if (out.id.isEmpty() || !source) return std::nullopt;
  out.source = *source;
  for (const QJsonValue value : run->value(QLatin1String("items")).toArray()) {
    const QJsonObject item = value.toObject();
    const QString url = item.value(QLatin1String("url")).toString();
    // An entry that is not an object ends up here too, with an empty address. The whole record is
    // given up, since leaving one link out would shift the positions that handled counts.
    if (url.isEmpty()) return std::nullopt;
    std::optional<QString> folder;
    if (const QJsonValue place = item.value(QLatin1String("folder")); place.isString())
      folder = place.toString();
    items.add(url, item.value(QLatin1String("title")).toString(), folder);
  }
  out.items = std::make_shared<const ImportLinks>(items.take());
  // Without its progress the run is taken from its start; the library check skips what was saved.
  if (const std::optional<QJsonObject> progress = readObject(path(kProgressFile));
      progress && progress->value(QLatin1String("id")).toString() == out.id) {
    const int count = static_cast<int>(out.items->size());
    // The counts are held to 0 <= saved <= handled <= count: for 3 links, a stored 7 handled and 5
    // saved become 3 and 3.
    out.handled = std::clamp(progress->value(QLatin1String("handled")).toInt(), 0, count);
    out.saved = std::clamp(progress->value(QLatin1String("saved")).toInt(), 0, out.handled);
  }
  return out;
}

bool ImportRunRecord::begin(const ImportRun& run) {
  if (folder_.isEmpty()) return true;
  // The old progress goes before the new links are written. If the links cannot be written, no new
  // progress is written either.
  QFile::remove(path(kProgressFile));
  return writeRun(path(kRunFile), run) && progress(run.id, run.handled, run.saved);
}

bool ImportRunRecord::progress(const QString& runId, int handled, int saved) {
  if (folder_.isEmpty()) return true;
  return writeAtomically(path(kProgressFile), QJsonObject{{QStringLiteral("id"), runId},
                                                          {QStringLiteral("handled"), handled},
                                                          {QStringLiteral("saved"), saved}});
}

void ImportRunRecord::finish() {
  if (folder_.isEmpty()) return;
  QFile::remove(path(kProgressFile));
  QFile::remove(path(kRunFile));
}

}  // namespace mivo
