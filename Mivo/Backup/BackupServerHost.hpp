// BackupServerHost: what the backup coordinator needs of the self-host server's supervisor: the
// backend mode, the library folder, and stopping (until the process has exited) and launching
// the server around a restore. The wait for the exit ends with the caller's owner (the waits it
// hands in) or with the supervisor, whichever goes first: inside that end, with ServiceClosed.
// Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "Data/OutsideWaits.hpp"

namespace mivo {

class BackupServerHost {
 public:
  virtual ~BackupServerHost() = default;
  virtual bool isSelfHostedBackend() const = 0;
  // The server's data folder; its backup set lies in "backup" inside it.
  virtual QString dataDirectory() const = 0;
  // Stops the server and returns once its process has exited; `callerWaits` are the caller's owner's.
  virtual QCoro::Task<void> stopAndWaitForExit(OutsideWaits::Ref callerWaits) = 0;
  virtual void launch() = 0;
};

}  // namespace mivo
