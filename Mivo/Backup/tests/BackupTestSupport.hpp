// Fakes for the backup tests: an in-memory destination that counts its concurrent transfers and
// can fail a chosen upload, and a server host whose calls are recorded. Main thread.
#pragma once

#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "Backup/BackupServerHost.hpp"
#include "Backup/BackupSink.hpp"

namespace mivo::testing {

// Writes a file, making its folder; reads one back (empty when missing).
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // On failure this returns from the helper only: the test is marked failed, but its caller runs
  // on.
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the set in a map from name to bytes. Transfers go through `pause`, which counts them in,
// and each way out after it must take one off `inFlight`, or the later peaks in `maxInFlight` come
// out too high.
class MemorySink : public BackupSink {
 public:
  QString displayName() const override { return QStringLiteral("Memory"); }
  QCoro::Task<std::vector<BackupSinkEntry>> list() override {
    std::vector<BackupSinkEntry> out;
    // With `hideSizes` the entries carry no size, as from a destination that can't report one.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
      out.push_back({it.key(), hideSizes ? std::nullopt : std::optional<qint64>(it.value().size())});
    co_return out;
  }
  QCoro::Task<void> upload(QString name, QString sourcePath) override {
    // Recorded before the pause, so `started` holds failed uploads too, while `uploaded` lists
    // only those that were stored.
    started.append(name);
    co_await pause();
    if (name == failUpload) {
      --inFlight;
      throw BackupSinkError::transport(QStringLiteral("upload failed"));
    }
    QFile file(sourcePath);
    file.open(QIODevice::ReadOnly);
    files[name] = file.readAll();
    uploaded.append(name);
    --inFlight;
  }
  QCoro::Task<void> download(QString name, QString destinationPath) override {
    // Thrown before `pause`, so there is no count to take back.
    if (!files.contains(name)) throw BackupSinkError::notFound(name);
    co_await pause();
    if (name == failDownload) {
      --inFlight;
      throw BackupSinkError::transport(QStringLiteral("download failed"));
    }
    QFile file(destinationPath);
    file.open(QIODevice::WriteOnly);
    file.write(files[name]);
    downloaded.append(name);
    --inFlight;
  }
  QCoro::Task<void> remove(QString name) override {
    removed.append(name);
    files.remove(name);
    co_return;
  }
  QCoro::Task<void> flush() override {
    // Places the flush among the uploads: after three finished uploads it appends 3, and an upload
    // still in its pause is not counted.
    flushedAfter.append(uploaded.size());
    co_return;
  }

  QMap<QString, QByteArray> files;
  QStringList started, uploaded, downloaded, removed;
  QList<qsizetype> flushedAfter;  // at each flush, how many uploads had ended
  QString failUpload, failDownload;
  bool hideSizes = false;
  int inFlight = 0, maxInFlight = 0;

 private:
  // Holds a transfer open for 2 ms so that others can overlap it. Two uploads started together
  // raise `inFlight` to 1 and then 2, leaving `maxInFlight` at 2; run one after the other they
  // leave it at 1.
  QCoro::Task<void> pause() {
    maxInFlight = std::max(maxInFlight, ++inFlight);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(2);
    co_await timer;
  }
};

// Records the order of stop and launch, and runs the optional hooks inside the call. With no hook
// set nothing is stopped or started, which suits tests that expect `calls` to stay empty.
class RecordingHost : public BackupServerHost {
 public:
  bool isSelfHostedBackend() const override { return selfHosted; }
  QString dataDirectory() const override { return folder; }
  QCoro::Task<void> stopAndWaitForExit(OutsideWaits::Ref) override {
    calls.append(QStringLiteral("stop"));
    if (onStop) onStop();
    co_return;
  }
  void launch() override {
    calls.append(QStringLiteral("launch"));
    if (onLaunch) onLaunch();
  }
  bool selfHosted = true;
  QString folder;
  QStringList calls;
  std::function<void()> onStop, onLaunch;
};

}  // namespace mivo::testing
