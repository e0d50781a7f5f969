// The manager's two network collaborators: the model file downloader and the manifest loader.
// Both are called on the model manager's thread only (they may create their network objects
// there on first use); their coroutines resume on that thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace mivo {

class OfflineModelFileDownloading {
 public:
  // Total bytes of the file written so far and expected (-1 when unknown).
  using Progress = std::function<void(qint64 written, qint64 expected)>;
  virtual ~OfflineModelFileDownloading() = default;

  // Fetches `source` into the file `destination`, continuing an interrupted transfer from the
  // resume data at `resumeDataPath` when the server still holds the same file. The file is
  // `expectedBytes` long (the manifest's size): an answer announcing more, or sending more, stops
  // the transfer before it writes past that size. Returns when the file is in place; throws
  // OfflineModelCancelled when cancel() stopped it, OfflineModelFailure with the transfer's or the
  // file system's text otherwise. The resume data stays after a failure and is deleted after
  // success.
  virtual QCoro::Task<void> download(QUrl source, QString destination, QString resumeDataPath, bool wiFiOnly,
                                     qint64 expectedBytes, Progress progress) = 0;
  // Whether a transfer of that network mode is running or waiting for its network.
  virtual bool hasPendingTasks(bool wiFiOnly) = 0;
  // Stops the running transfer and keeps its resume data; nothing when none runs.
  virtual void cancel() = 0;
};

class OfflineModelManifestLoading {
 public:
  virtual ~OfflineModelManifestLoading() = default;
  // The body of a 2xx answer for `url`; throws OfflineModelCancelled when cancel() stopped it,
  // OfflineModelFailure otherwise.
  virtual QCoro::Task<QByteArray> loadManifest(QUrl url) = 0;
  // Stops the loads under way, each throwing before this returns; later loads run as usual.
  virtual void cancel() {}
};

}  // namespace mivo
