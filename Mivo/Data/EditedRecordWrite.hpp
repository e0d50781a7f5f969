// writeEdited: the one road of a write of a record an editor changed. It reads the server's
// record at the route, sends `edit.over(record)` as a PATCH through the core's offline mutation
// road (nothing when the server already holds the edit): each member holding a changed field goes
// whole, merged over the fresh read, since the route replaces a member it is sent. It answers the
// edited fields as the record holds them then. A server that gives no answer to the read gets no
// write: the edit itself is held (QueuedEdits, kept over a restart) and laid on the record as it
// is then once the server answers again; the outcome is `enqueued` and the fields are the edit's.
// A refusal of the read, a sign-out or a closing service pass on unchanged. Call from the request
// client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <utility>

#include "Data/RecordEdit.hpp"
#include "Data/RecordWrite.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordRoute route, RecordEdit edit);

}  // namespace mivo
