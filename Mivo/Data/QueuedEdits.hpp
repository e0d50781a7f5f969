// QueuedEdits: the edits writeEdited sent to a route that checks the version, which the outbox
// keeps (the server stopped answering between the read and the PATCH), each with the version it
// was laid on. When a drain finds one refused as a conflict (another device wrote the record
// meanwhile) it takes it over: the edit is laid on the record as it is now and sent again
// (writeEdited), so neither side's fields are lost and the refusal is not told as lost. A drain
// that leaves the outbox empty sent the rest. Held in memory: one kept over a restart is told as
// lost if refused. Owned by the request client; main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <vector>

#include "MivoCore/Records.hpp"

namespace mivo {

class RecordEdit;
class RecordRoute;
class V2ProductionAPIClient;

class QueuedEdits : public QObject {
  Q_OBJECT
 public:
  explicit QueuedEdits(V2ProductionAPIClient& client);
  ~QueuedEdits() override;

  // `edit` went to the outbox at `route` over the record's version `version` ("ifUpdatedAt").
  void remember(const RecordRoute& route, const RecordEdit& edit, const QString& version);
  bool isEmpty() const { return queued_.empty() && refused_.empty(); }

 private:
  struct Queued;
  // Whether the refused `change` is one of the edits kept here; it then waits to be sent again.
  bool takeOver(const MivoCore::FfiQueuedMutation& change);
  QCoro::Task<void> sendRefusedAgain();

  V2ProductionAPIClient& client_;
  std::vector<Queued> queued_;
  std::vector<Queued> refused_;
};

}  // namespace mivo
