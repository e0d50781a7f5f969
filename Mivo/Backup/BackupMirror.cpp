#include "Backup/BackupMirror.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <exception>
#include <numeric>

#include "Data/OffMain.hpp"

namespace mivo {

namespace {

QHash<QString, BackupSinkEntry> indexByName(const std::vector<BackupSinkEntry>& entries) {
  QHash<QString, BackupSinkEntry> index;
  for (const auto& entry : entries)
    if (!index.contains(entry.name)) index.insert(entry.name, entry);
  return index;
}

bool sizeMatches(const BackupSinkEntry& a, const BackupSinkEntry& b) {
  return !a.size || !b.size || *a.size == *b.size;
}

// Whether a file's content must be compared rather than its size.
bool comparedByContent(const QString& name) {
  return name == QLatin1String("keyinfo.json") || BackupMirror::isManifestName(name);
}

bool filesEqual(const QString& a, const QString& b) {
  QFile fa(a), fb(b);
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
  if (fa.size() != fb.size()) return false;
  constexpr qint64 kBlock = 1 << 16;
  while (!fa.atEnd()) {
    if (fa.read(kBlock) != fb.read(kBlock)) return false;
  }
  return true;
}

qint64 sizeSum(const std::vector<BackupSinkEntry>& entries) {
  qint64 sum = 0;
  for (const auto& e : entries) sum += e.size.value_or(0);
  return sum;
}

}  // namespace

bool BackupMirror::isManifestName(const QString& name) {
  return name.contains(QLatin1String("manifest"), Qt::CaseInsensitive);
}

std::vector<BackupSinkEntry> BackupMirror::uploadOrder(std::vector<BackupSinkEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const BackupSinkEntry& a, const BackupSinkEntry& b) {
    const bool ma = isManifestName(a.name), mb = isManifestName(b.name);
    if (ma != mb) return !ma;
    return a.name < b.name;
  });
  return entries;
}

QCoro::Task<bool> BackupMirror::sameContent(QString name, QString localPath) {
  QTemporaryDir scratch;
  if (!scratch.isValid())
    throw BackupSinkError::transport(QStringLiteral("Could not create a scratch folder"));
  const QString copy = scratch.filePath(QStringLiteral("remote"));
  co_await sink_.download(name, copy);
  auto work1 = [copy, localPath] { return filesEqual(copy, localPath); };
  co_return co_await offMain(pool_, std::move(work1));
}

QCoro::Task<BackupMirrorSummary> BackupMirror::mirrorToSink(QString localFolder, Progress progress,
                                                            QStringList replace) {
  // The local set and the destination are listed at once; both are awaited before either's
  // outcome counts, so that no listing is left running.
  auto work2 = [localFolder] { return localBackupEntries(localFolder); };
  auto walking = offMain(pool_, std::move(work2));
  auto listing = sink_.list();
  const auto local = co_await walking;
  std::vector<BackupSinkEntry> listed;
  std::exception_ptr listFailure;
  try {
    listed = co_await listing;
  } catch (...) {
    listFailure = std::current_exception();
  }
  if (local.empty())
    throw BackupSinkError::notConfigured(QStringLiteral("There is no local backup set to upload yet."));
  if (listFailure) std::rethrow_exception(listFailure);
  std::vector<BackupSinkEntry> remote;
  for (auto& entry : listed)
    if (isBackupSetName(entry.name)) remote.push_back(std::move(entry));
  const auto remoteIndex = indexByName(remote);

  // Another set at the destination is never uploaded into or pruned.
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a safe name, whose path is always made
  const QString localKeyinfo = *backupFilePath(QStringLiteral("keyinfo.json"), localFolder);
  const auto remoteKeyinfo = remoteIndex.constFind(QStringLiteral("keyinfo.json"));
  const bool haveLocalKeyinfo = std::any_of(local.begin(), local.end(), [](const BackupSinkEntry& e) {
    return e.name == QLatin1String("keyinfo.json");
  });
  const bool remoteHasKey = remoteKeyinfo != remoteIndex.cend();
  if (remoteHasKey && !haveLocalKeyinfo)
    throw BackupSinkError::accountUnavailable(QString::fromLatin1(kForeignSetMessage));
  if (!remoteHasKey && !remote.empty()) {
    // Files of a set without its key are someone else's, or a torn copy of another set.
    const bool anyOurs = std::any_of(local.begin(), local.end(),
                                     [&](const BackupSinkEntry& l) { return remoteIndex.contains(l.name); });
    if (!anyOurs) throw BackupSinkError::accountUnavailable(QString::fromLatin1(kForeignSetMessage));
  }

  // The files compared by content (the key, then the manifests both sides hold at one size) are
  // read back together, at most `limit_` at a time; their outcomes count in that order, so a
  // different key is reported before any other failure.
  struct Comparison {
    QString name, path;
    const BackupSinkEntry* entry = nullptr;  // the local file, for a manifest
    bool same = false;
    std::exception_ptr failure;
  };
  std::vector<Comparison> comparisons;
  if (remoteHasKey) comparisons.push_back({remoteKeyinfo->name, localKeyinfo, nullptr, false, {}});
  std::vector<BackupSinkEntry> pending;
  for (const auto& entry : local) {
    const auto found = remoteIndex.constFind(entry.name);
    if (found == remoteIndex.cend() || !sizeMatches(entry, *found) || replace.contains(entry.name))
      pending.push_back(entry);
    else if (comparedByContent(entry.name) && entry.name != QLatin1String("keyinfo.json")) {
      const auto path = backupFilePath(entry.name, localFolder);
      if (!path) throw BackupSinkError::unsafeName(entry.name);
      comparisons.push_back({entry.name, *path, &entry, false, {}});
    }
  }
  std::vector<std::size_t> order(comparisons.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto compareOne = [this, &comparisons](std::size_t i) -> QCoro::Task<void> {
    Comparison& c = comparisons[i];
    try {
      c.same = co_await sameContent(c.name, c.path);
    } catch (...) {
      c.failure = std::current_exception();
    }
  };
  co_await runLimited(order, limit_, std::move(compareOne));
  for (std::size_t i = 0; i < comparisons.size(); ++i) {
    const Comparison& c = comparisons[i];
    if (c.failure) std::rethrow_exception(c.failure);
    if (remoteHasKey && i == 0) {
      if (!c.same) throw BackupSinkError::accountUnavailable(QString::fromLatin1(kForeignSetMessage));
    } else if (!c.same) {
      pending.push_back(*c.entry);
    }
  }
  pending = uploadOrder(std::move(pending));
  std::vector<BackupSinkEntry> first, second;
  for (auto& entry : pending) (isManifestName(entry.name) ? second : first).push_back(std::move(entry));

  BackupMirrorSummary summary;
  auto uploadOne = [this, &localFolder, &progress](const BackupSinkEntry& entry) -> QCoro::Task<void> {
    const auto path = backupFilePath(entry.name, localFolder);
    if (!path) throw BackupSinkError::unsafeName(entry.name);
    if (progress) progress(entry.name);
    co_await sink_.upload(entry.name, *path);
  };
  // No temporaries across the suspensions below (GCC 12 ends their lifetime too early).
  const std::array<const std::vector<BackupSinkEntry>*, 2> phases{&first, &second};
  // Each phase is made durable before the next: a manifest never outlives the chunks it names.
  for (const auto* phase : phases) {
    if (phase->empty()) continue;
    co_await runLimited(*phase, limit_, uploadOne);
    co_await sink_.flush();
    summary.uploaded += static_cast<qint64>(phase->size());
    summary.bytes += sizeSum(*phase);
  }

  QSet<QString> localNames;
  for (const auto& entry : local) localNames.insert(entry.name);
  // A chunk the server set aside as damaged and has not written again may have its only good copy
  // here: it stays until the local set holds the chunk again.
  auto work5 = [localFolder] {
    QSet<QString> names;
    const QDir damaged(localFolder + QStringLiteral("/damaged"));
    for (const QString& file : damaged.entryList(QDir::Files)) names.insert(QStringLiteral("chunks/") + file);
    return names;
  };
  const QSet<QString> setAside = co_await offMain(pool_, std::move(work5));
  std::vector<QString> stale;
  for (auto it = remoteIndex.cbegin(); it != remoteIndex.cend(); ++it)
    if (!localNames.contains(it.key()) && !setAside.contains(it.key())) stale.push_back(it.key());
  summary.pruned = static_cast<qint64>(stale.size());
  auto removeOne = [this](const QString& name) { return sink_.remove(name); };
  co_await runLimited(stale, limit_, std::move(removeOne));
  co_return summary;
}

QCoro::Task<BackupMirrorSummary> BackupMirror::downloadBackupSet(QString localFolder, Progress progress) {
  std::vector<BackupSinkEntry> listed = co_await sink_.list();
  std::vector<BackupSinkEntry> remote;
  for (auto& entry : listed)
    if (isBackupSetName(entry.name)) remote.push_back(std::move(entry));
  if (remote.empty()) throw BackupSinkError::notFound(QStringLiteral("backup set"));
  auto work3 = [localFolder] {
    if (!QDir().mkpath(localFolder))
      throw BackupSinkError::transport(QStringLiteral("Could not create the folder ") + localFolder);
    return localBackupEntries(localFolder);
  };
  const auto local = co_await offMain(pool_, std::move(work3));
  const auto localIndex = indexByName(local);
  std::vector<BackupSinkEntry> pending;
  for (const auto& entry : remote) {
    const auto found = localIndex.constFind(entry.name);
    if (found == localIndex.cend() || !sizeMatches(entry, *found)) pending.push_back(entry);
  }
  auto downloadOne = [this, &localFolder, &progress](const BackupSinkEntry& entry) -> QCoro::Task<void> {
    const auto path = backupFilePath(entry.name, localFolder);
    if (!path) throw BackupSinkError::unsafeName(entry.name);
    const QString parent = QFileInfo(*path).absolutePath();
    auto work4 = [parent] {
      if (!QDir().mkpath(parent))
        throw BackupSinkError::transport(QStringLiteral("Could not create the folder ") + parent);
    };
    co_await offMain(pool_, std::move(work4));
    if (progress) progress(entry.name);
    co_await sink_.download(entry.name, *path);
  };
  co_await runLimited(pending, limit_, std::move(downloadOne));
  BackupMirrorSummary summary;
  summary.downloaded = static_cast<qint64>(pending.size());
  summary.bytes = sizeSum(pending);
  co_return summary;
}

QCoro::Task<BackupMirror::CopyCheck> BackupMirror::checkCopy(QString localFolder, Progress progress) {
  auto work5 = [localFolder] { return localBackupEntries(localFolder); };
  const auto local = co_await offMain(pool_, std::move(work5));
  std::vector<BackupSinkEntry> listed = co_await sink_.list();
  const auto remoteIndex = indexByName(listed);
  // A copy that holds every backup of this computer (the same manifests, byte for byte) must hold every
  // file of the set; one left behind by a later backup that did not reach it restores an older
  // backup and lacks the newer files. Manifests are versions of the set, not its pieces: only
  // chunks and the key are compared with the local copy.
  bool current = true;
  for (const auto& entry : local) {
    if (!current || !isManifestName(entry.name)) continue;
    if (!remoteIndex.contains(entry.name)) {
      current = false;
      continue;
    }
    const QString name = entry.name;
    const auto path = backupFilePath(entry.name, localFolder);
    if (!path) throw BackupSinkError::unsafeName(entry.name);
    current = co_await sameContent(name, *path);
  }
  CopyCheck check;
  std::vector<BackupSinkEntry> present;
  for (const auto& entry : local) {
    const auto found = remoteIndex.constFind(entry.name);
    if (found == remoteIndex.cend()) {
      if (current) check.missing.append(entry.name);
    } else if (isManifestName(entry.name)) {
      continue;
    } else if (!sizeMatches(entry, *found)) {
      check.damaged.append(entry.name);
    } else {
      present.push_back(entry);
    }
  }
  auto compareOne = [this, &localFolder, &progress,
                     &check](const BackupSinkEntry& entry) -> QCoro::Task<void> {
    const auto path = backupFilePath(entry.name, localFolder);
    if (!path) throw BackupSinkError::unsafeName(entry.name);
    if (progress) progress(entry.name);
    const QString name = entry.name;
    // Its own copy, held across the co_await.
    const QString localPath = *path;  // NOLINT(performance-unnecessary-copy-initialization)
    const bool same = co_await sameContent(name, localPath);
    if (!same) check.damaged.append(name);
  };
  co_await runLimited(present, limit_, std::move(compareOne));
  check.missing.sort();
  check.damaged.sort();
  co_return check;
}

}  // namespace mivo
