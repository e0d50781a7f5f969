// FunctionBackupHost: a BackupServerHost made of the supervisor's calls, so the coordinator needs
// no type of the self-host area. Waiting for the exit polls `exited` every 50 ms, for at most
// `exitTimeoutMs`; the poll ends with the caller's owner or with the supervisor's `supervisorWaits`
// (its owner ends them as the supervisor goes), throwing ServiceClosed inside that end. Main thread.
#pragma once

#include <chrono>
#include <functional>

#include "Backup/BackupServerHost.hpp"
#include "Backup/BackupTypes.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

class FunctionBackupHost : public BackupServerHost {
 public:
  std::function<bool()> selfHosted;
  std::function<QString()> folder;
  std::function<void()> stop;
  std::function<bool()> exited;
  std::function<void()> start;
  int exitTimeoutMs = 15000;
  OutsideWaits::Ref supervisorWaits;

  bool isSelfHostedBackend() const override { return selfHosted && selfHosted(); }
  QString dataDirectory() const override { return folder ? folder() : QString(); }
  void launch() override {
    if (start) start();
  }
  QCoro::Task<void> stopAndWaitForExit(OutsideWaits::Ref callerWaits) override {
    constexpr std::chrono::milliseconds kPoll(50);
    if (stop) stop();
    for (int waited = 0; exited && !exited(); waited += static_cast<int>(kPoll.count())) {
      if (waited >= exitTimeoutMs)
        throw BackupSinkError::transport(
            QStringLiteral("The local server did not stop, so the library was left as it was."));
      // The supervisor's calls are taken away as it goes: an exit no longer told is no exit.
      if (co_await limitOrEnd({callerWaits, supervisorWaits}, kPoll) == SignalWait::ended || !exited)
        throw ServiceClosed();
    }
  }
};

}  // namespace mivo
