// FunctionBackupHost: a BackupServerHost made of the supervisor's calls, so the coordinator needs
// no type of the self-host area. Waiting for the exit polls `exited` every 50 ms, for at most
// `exitTimeoutMs`. Main thread.
#pragma once

#include <qcoro/qcorotimer.h>
#include <QTimer>
#include <functional>

#include "Backup/BackupServerHost.hpp"
#include "Backup/BackupTypes.hpp"

namespace mivo {

class FunctionBackupHost : public BackupServerHost {
 public:
  std::function<bool()> selfHosted;
  std::function<QString()> folder;
  std::function<void()> stop;
  std::function<bool()> exited;
  std::function<void()> start;
  int exitTimeoutMs = 15000;

  bool isSelfHostedBackend() const override { return selfHosted && selfHosted(); }
  QString dataDirectory() const override { return folder ? folder() : QString(); }
  void launch() override {
    if (start) start();
  }
  QCoro::Task<void> stopAndWaitForExit() override {
    if (stop) stop();
    for (int waited = 0; exited && !exited(); waited += 50) {
      if (waited >= exitTimeoutMs)
        throw BackupSinkError::transport(
            QStringLiteral("The local server did not stop, so the library was left as it was."));
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(50);
      co_await timer;
    }
  }
};

}  // namespace mivo
