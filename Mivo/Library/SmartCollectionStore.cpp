/*
 * Keeps the collections in memory beside a lighter list of id and name entries, and mirrors them
 * to one JSON file. The constructor loads the file; after that append() is the only change,
 * extending both lists together and rewriting the whole file. Both lists must stay in the same
 * order and length.
 */
#include "Library/SmartCollectionStore.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "Data/AppLog.hpp"
#include "Data/EpochSeconds.hpp"

namespace mivo {

SmartCollectionStore::SmartCollectionStore(QString storePath, Clock clock, QObject* parent)
    : SmartCollectionsPort(parent), storePath_(std::move(storePath)), clock_(std::move(clock)) {
  load();
}

QString SmartCollectionStore::defaultStorePath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("MivoSmartCollections.json"));
}

double SmartCollectionStore::now() const { return clock_ ? clock_() : epochSecondsNow(); }

void SmartCollectionStore::load() {
  QFile file(storePath_);
  // A missing file is the normal first run: the list stays empty and nothing is logged.
  if (!file.exists()) return;
  try {
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    collections_ = decodeSmartCollections(file.readAll());
  } catch (const std::exception& error) {
    // Closed before the rename, because some platforms refuse to rename an open file.
    file.close();
    collections_.clear();
    const QString aside = storePath_ + QStringLiteral(".bad-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::rename does not overwrite an existing target; it returns false, and the warning then
    // names the original path.
    const bool moved = QFile::rename(storePath_, aside);
    qCWarning(AppLog::data) << "Smart collections file unreadable (" << error.what() << "); kept as"
                            << (moved ? aside : storePath_);
  }
  for (const SmartCollection& collection : collections_) entries_.push_back({collection.id, collection.name});
}

bool SmartCollectionStore::append(SmartCollection collection) {
  entries_.push_back({collection.id, collection.name});
  collections_.push_back(std::move(collection));
  // Emitted before the write, so listeners see the new collection even when saving fails.
  Q_EMIT rulesChanged();

  QDir().mkpath(QFileInfo(storePath_).absolutePath());
  QSaveFile file(storePath_);
  const QByteArray bytes = encodeSmartCollections(collections_);
  // QSaveFile replaces the target only in commit(); a failed open or short write stops before that
  // and leaves the previous file intact.
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
  const QString message = QStringLiteral("Could not save smart collections: %1").arg(file.errorString());
  qCWarning(AppLog::data) << message;
  Q_EMIT writeFailed(message);
  return false;
}

std::vector<Bookmark> SmartCollectionStore::matchingBookmarks(const QString& collectionID,
                                                              const BookmarkRows& saves) const {
  // An unknown id yields an empty result, just like a collection that matches nothing.
  for (const SmartCollection& collection : collections_)
    if (collection.id == collectionID) return collection.matchingBookmarks(saves, now());
  return {};
}

}  // namespace mivo
