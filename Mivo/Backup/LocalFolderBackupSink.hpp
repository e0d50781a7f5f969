// LocalFolderBackupSink: the destination "This computer (folder…)": a plain folder the user picked
// (often on an external drive), holding the set's files under their backup names. Only the set's
// own layout (keyinfo.json, chunks/, manifests/*.json.enc) is listed or touched, so other files
// in the folder are never pruned. Uploads go through a hidden temporary file and a rename; flush
// makes the files uploaded since the last flush durable: each of them and its folder when they are
// few, the folder's file system at once when they are many.
// Main thread; the file work runs on the given pool.
#pragma once

#include <QThreadPool>
#include <memory>
#include <optional>
#include <vector>

#include "Backup/BackupSink.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

inline constexpr const char* kLocalFolderKey = "backup.localFolderBookmark";

class LocalFolderBackupSink : public BackupSink {
 public:
  LocalFolderBackupSink(const QString& root, QThreadPool& pool);

  // The folder remembered in the settings; none when none is.
  static std::unique_ptr<LocalFolderBackupSink> fromSavedFolder(UserDefaults& defaults, QThreadPool& pool);
  static void saveFolder(UserDefaults& defaults, const QString& folder);

  const QString& root() const { return root_; }
  QString displayName() const override { return displayName_; }
  QCoro::Task<std::vector<BackupSinkEntry>> list() override;
  QCoro::Task<void> upload(QString name, QString sourcePath) override;
  QCoro::Task<void> download(QString name, QString destinationPath) override;
  QCoro::Task<void> remove(QString name) override;
  QCoro::Task<void> flush() override;

  // The blocking steps, for callers already off the main thread.
  std::vector<BackupSinkEntry> listNow() const;
  void uploadNow(const QString& name, const QString& sourcePath) const;
  void downloadNow(const QString& name, const QString& destinationPath) const;
  void removeNow(const QString& name) const;
  void flushNow() const;

 private:
  QString pathFor(const QString& name) const;
  void requireFolder() const;

  QString root_;
  QString displayName_;
  QThreadPool& pool_;
  // Paths uploaded since the last flush; uploads run on several pool threads at once.
  mutable mivo_base::Mutex uploadedMutex_;
  mutable std::vector<QString> uploaded_ GUARDED_BY(uploadedMutex_);
};

}  // namespace mivo
