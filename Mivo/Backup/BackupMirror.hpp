// BackupMirror: keeps a destination in step with the server's local backup set, and fetches a
// destination's set back. Files are compared by name and size, except keyinfo.json and the
// manifests, which are compared byte for byte. A destination holding another set (a different
// keyinfo.json) is refused and never pruned; pruning touches only the set's own layout, only
// after every upload succeeded, and never a chunk the local set holds in "damaged" alone. At most
// `maxConcurrency` transfers run at once (below 1 counts as 1). Main thread; the sink does its blocking work
// elsewhere.
#pragma once

#include <qcoro/qcorotask.h>
#include <QStringList>
#include <QThreadPool>
#include <functional>

#include "Backup/BackupSink.hpp"

namespace mivo {

struct BackupMirrorSummary {
  qint64 uploaded = 0, pruned = 0, downloaded = 0, bytes = 0;
  bool operator==(const BackupMirrorSummary&) const = default;
};

inline constexpr const char* kForeignSetMessage =
    "The destination holds a different backup set, so Mivo left it untouched. Choose an empty folder, "
    "or the one this library was backed up to.";

class BackupMirror {
 public:
  using Progress = std::function<void(const QString& name)>;

  BackupMirror(BackupSink& sink, int maxConcurrency, QThreadPool& pool)
      : sink_(sink), limit_(std::max(1, maxConcurrency)), pool_(pool) {}

  // `replace`: names uploaded again whatever the destination lists (copies found damaged).
  QCoro::Task<BackupMirrorSummary> mirrorToSink(QString localFolder, Progress progress = {},
                                                QStringList replace = {});
  QCoro::Task<BackupMirrorSummary> downloadBackupSet(QString localFolder, Progress progress = {});
  // Reads back the local set's chunks and key from the destination and compares them byte for
  // byte (the local set is the one the server has just authenticated): those whose copy differs,
  // and, when the destination holds every manifest of the local set, the files missing there.
  struct CopyCheck {
    QStringList missing, damaged;
    bool operator==(const CopyCheck&) const = default;
  };
  QCoro::Task<CopyCheck> checkCopy(QString localFolder, Progress progress = {});

  // Manifests go after every other file; otherwise by name.
  static std::vector<BackupSinkEntry> uploadOrder(std::vector<BackupSinkEntry> entries);
  static bool isManifestName(const QString& name);

 private:
  // Whether the sink's copy of `name` has the bytes of `localPath` (downloaded to a scratch file).
  QCoro::Task<bool> sameContent(QString name, QString localPath);

  BackupSink& sink_;
  int limit_;
  QThreadPool& pool_;
};

// Runs `operation` over `items`, at most `limit` at a time, started in order as earlier ones end.
// The first failure stops new starts, waits for the running ones and is rethrown.
template <class T, class Operation>
QCoro::Task<void> runLimited(const std::vector<T>& items, int limit, Operation operation) {
  std::size_t next = 0;
  std::exception_ptr failure;
  auto worker = [&]() -> QCoro::Task<void> {
    while (!failure && next < items.size()) {
      const T& item = items[next++];
      try {
        co_await operation(item);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<QCoro::Task<void>> workers;
  const std::size_t count = std::min<std::size_t>(items.size(), static_cast<std::size_t>(std::max(1, limit)));
  workers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) workers.push_back(worker());
  for (auto& running : workers) co_await running;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mivo
