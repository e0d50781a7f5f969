// BackupSink: one destination of the backup set's copy. Every member may be called by several
// transfers of one mirror pass at once (all on the main thread; blocking work goes to a pool).
// Files move by path; a sink never holds a whole set in memory. Failures are BackupSinkError or
// the failure of the file system passed on.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <vector>

#include "Backup/BackupTypes.hpp"

namespace mivo {

class BackupSink {
 public:
  virtual ~BackupSink() = default;
  virtual QString displayName() const = 0;
  // The set's files held here (layout names only), in any order.
  virtual QCoro::Task<std::vector<BackupSinkEntry>> list() = 0;
  virtual QCoro::Task<void> upload(QString name, QString sourcePath) = 0;
  virtual QCoro::Task<void> download(QString name, QString destinationPath) = 0;
  // A missing file is not an error.
  virtual QCoro::Task<void> remove(QString name) = 0;
  // Makes the files uploaded so far durable, so that none written after them (a manifest naming
  // them) can outlive them in a crash. Nothing to do for a sink whose uploads are durable when
  // they end.
  virtual QCoro::Task<void> flush() { co_return; }
};

}  // namespace mivo
