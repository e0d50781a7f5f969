// OfflineModelManager: owns the downloadable on-device model: which variant is selected,
// whether it is installed and verified, the progress of a download, and the settings that
// govern them. It runs on a thread of its own and does one thing at a time there; its long
// work (manifest fetch, transfers, digests) yields that thread between steps, so a cancel,
// a snapshot read or a progress report is served meanwhile.
//
// Threads: every public member may be called from any thread. The commands return futures
// that finish when the manager's work is done; snapshotPublished() is emitted on the
// manager's thread (connect queued to observe on another). snapshot(), installedWeightsPath()
// and rootDirectory() answer at once from any thread.
//
// Files under the root: one folder per variant named by its model id, holding the files its
// manifest lists and "manifest.json"; "ResumeData/<id>/" with one resume-data file per model
// file; ".<id>.staging-<UUID>" folders of a download in progress.
#pragma once

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Data/OutsideWaits.hpp"
#include "LocalAI/Models/OfflineModelDownloading.hpp"
#include "LocalAI/Models/OfflineModelManifest.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"
#include "mivo_base/mutex.hpp"

class QThread;

namespace mivo {

class UserDefaults;

class OfflineModelManager : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kEnabledKey = "smartImport.offlineAI.enabled";
  static constexpr const char* kWiFiOnlyKey = "smartImport.offlineAI.wifiOnly";
  static constexpr const char* kSelectedModelKey = "smartImport.offlineAI.selectedModel";
  static constexpr const char* kVerifiedVersionKeyPrefix = "smartImport.offlineAI.verifiedVersion.";
  static constexpr const char* kManifestURLKeyPrefix = "smartImport.offlineAI.manifestURL.";
  static constexpr const char* kLegacyManifestURLKey = "smartImport.offlineAI.manifestURL";

  struct Options {
    // An address that overrides every setting (tests).
    std::optional<QUrl> injectedManifestURL;
    // The folder of all variants; empty: "OfflineModels" in the application's data folder.
    QString rootDirectory;
    // The build's manifest address ("" none); other variants' ids in it become the selected one.
    QString builtInManifestURL;
    // Null: the HTTPS downloader and loader.
    std::unique_ptr<OfflineModelFileDownloading> downloader;
    std::unique_ptr<OfflineModelManifestLoading> manifestLoader;
    // Tries of one file before the run gives up; below 2 counts as 1.
    int maximumAttempts = 3;
    // The wait after failed attempt n; default 2^(n-1) seconds. A cancel ends it.
    std::function<std::chrono::milliseconds(int attempt)> retryDelay;
    // Free bytes of the folder's volume; throws OfflineModelFailure when unknown.
    std::function<qint64(const QString& folder)> availableCapacity;
    // Files up to this size are digest-checked at every installed-model check, not only once
    // per version.
    qint64 alwaysDigestBelow = qint64{64} * 1024 * 1024;
  };

  OfflineModelManager(UserDefaults& defaults, Options options, QObject* parent = nullptr);
  ~OfflineModelManager() override;

  // The current state, composed from the stored state, the settings and the disk.
  OfflineModelSnapshot snapshot() const;
  QString rootDirectory() const { return root_; }
  QString variantDirectory(ModelVariant variant) const;
  // The weights file of the selected variant when it is ready (verified), else none.
  std::optional<QString> installedWeightsPath() const;
  // The manifest address check: trimmed, https, a real host, no user or password.
  static std::optional<QUrl> validatedManifestURL(const QString& text);
  static QString defaultRootDirectory();

  // Checks whether the selected variant is installed and intact; joins a check already
  // running. Leaves the state alone while a download runs.
  QFuture<void> refresh();
  // Makes `variant` the selected one and checks it; ignored while downloading or verifying.
  QFuture<void> selectModel(ModelVariant variant);
  // Fetches, verifies and installs the selected variant. Refused at once while another
  // download runs. The outcome is the state; the future never fails.
  QFuture<void> startDownload();
  // At launch: restarts an interrupted download of the selected variant when switched on.
  QFuture<void> resumeDownloadIfNeeded();
  // Stops the running download, keeping what was fetched; ignored when none runs.
  QFuture<void> cancelDownload();
  // Deletes the selected variant's files; fails with downloadCancelled while downloading.
  QFuture<void> removeSelectedModel();
  void setEnabled(bool enabled);
  void setWiFiOnly(bool wiFiOnly);
  // Saves the manifest address of one variant (trimmed; empty clears it to "").
  void setManifestURL(ModelVariant variant, const QString& url);

 Q_SIGNALS:
  // Every change of the state; emitted on the manager's thread.
  void snapshotPublished(const mivo::OfflineModelSnapshot& snapshot);

 private:
  struct RunState;
  template <class Body>
  QFuture<void> onManager(Body body);
  void publishSnapshot();
  OfflineModelSnapshot composeSnapshot() const REQUIRES(mutex_);
  ModelVariant selectedModel() const;
  QSet<ModelVariant> installedModels() const;
  QString manifestURLString() const;
  bool wiFiOnly() const;
  QString verifiedVersionKey(ModelVariant variant) const;
  void setState(ModelState state, double progress, qint64 downloaded, std::optional<qint64> total,
                std::optional<std::optional<QString>> version);

  // ticket: the number refresh() drew when it was asked; a check that started after it was asked
  // answers it. Internal callers pass none and always get a check that is running or starts now.
  QCoro::Task<void> refreshOnManager(std::optional<quint64> ticket = std::nullopt);
  QCoro::Task<void> refreshState(quint64 generation);
  void invalidateRefresh();
  void migrateLegacyLayout();
  QCoro::Task<void> verifyInstalledFiles(OfflineModelManifest manifest, QString directory, bool checksums,
                                         std::shared_ptr<std::atomic<bool>> stop);
  QCoro::Task<void> selectOnManager(ModelVariant variant);
  QCoro::Task<void> downloadOnManager();
  QCoro::Task<void> runDownload(QUuid downloadID, ModelVariant variant, RunState& run);
  QCoro::Task<void> resumeOnManager();
  QCoro::Task<void> removeOnManager();
  QCoro::Task<void> cancelOnManager();
  QString prepareStagingDirectory(const OfflineModelManifest& manifest, ModelVariant variant);
  void installStagedModel(const QString& staging, ModelVariant variant);
  void applyDownloadProgress(const QUuid& downloadID, qint64 bytesBefore, qint64 byteSize, qint64 written,
                             qint64 totalSize);
  void countFinishedFile(qint64 bytesCounted, qint64 totalSize);
  // Ends the running download's wait between tries, resumed before this returns (manager thread).
  void endBackOffs();

  UserDefaults& defaults_;
  QString root_;
  std::optional<QUrl> injectedManifestURL_;
  QString builtInManifestURL_;
  std::unique_ptr<OfflineModelFileDownloading> downloader_;
  std::unique_ptr<OfflineModelManifestLoading> manifestLoader_;
  int maximumAttempts_;
  std::function<std::chrono::milliseconds(int)> retryDelay_;
  std::function<qint64(const QString&)> availableCapacity_;
  qint64 alwaysDigestBelow_;

  // The stored state; written on the manager's thread, read by snapshot() from any thread.
  mutable mivo_base::Mutex mutex_;
  ModelState state_ GUARDED_BY(mutex_);
  double progress_ GUARDED_BY(mutex_) = 0;
  qint64 downloadedBytes_ GUARDED_BY(mutex_) = 0;
  qint64 totalBytes_ GUARDED_BY(mutex_) = 0;
  std::optional<QString> installedVersion_ GUARDED_BY(mutex_);
  std::optional<QString> installedWeights_ GUARDED_BY(mutex_);

  // Manager thread only.
  std::atomic<bool> cancelRequested_ = false;
  std::shared_ptr<std::atomic<bool>> runStop_;  // stops the running download's digests
  std::unique_ptr<OutsideWaits> backOffs_ = std::make_unique<OutsideWaits>();  // the waits between tries
  std::optional<QUuid> activeDownloadID_;
  bool downloadClaimed_ = false;  // a run has begun (its own check included)
  std::optional<QFuture<void>> refreshInFlight_;
  quint64 inFlightID_ = 0;
  quint64 refreshCount_ = 0;
  std::atomic<quint64> refreshRequests_ = 0;  // drawn by refresh() on the caller's thread
  quint64 refreshAnsweredUpTo_ = 0;           // the last ticket a finished, current check answered
  quint64 refreshGeneration_ = 0;
  std::shared_ptr<std::atomic<bool>> checkStop_;  // stops the running check's digests
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> worker_;  // lives on thread_; the manager's work is posted to it
};

}  // namespace mivo
