// BackupServerHost: what the backup coordinator needs of the self-host server's supervisor: the
// backend mode, the library folder, and stopping (until the process has exited) and launching
// the server around a restore. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace mivo {

class BackupServerHost {
 public:
  virtual ~BackupServerHost() = default;
  virtual bool isSelfHostedBackend() const = 0;
  // The server's data folder; its backup set lies in "backup" inside it.
  virtual QString dataDirectory() const = 0;
  // Stops the server and returns once its process has exited.
  virtual QCoro::Task<void> stopAndWaitForExit() = 0;
  virtual void launch() = 0;
};

}  // namespace mivo
