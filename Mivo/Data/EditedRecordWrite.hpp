// writeEdited: the one road of a write of a record an editor changed, at v2 `path` (such as
// "bookmarks/<id>"). It reads the server's record there, sends `edit.over(record)` as a PATCH
// through the core's offline mutation road (nothing when the server already holds the edit) and
// answers the edited fields as the record holds them then. A server that gives no answer to the
// read gets `edit.blind()` through the same road (kept in the outbox while it stays away); a
// refusal of the read, a sign-out or a closing service pass on unchanged. Call from the request
// client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>
#include <utility>

#include "Data/RecordEdit.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

struct EditedWrite {
  MivoCore::FfiMutationOutcome outcome = MivoCore::FfiMutationOutcome::applied;
  QVariantMap fields;  // each edited field's value as written, by its path
};

// Where the record is read and where its PATCH goes, when they differ.
struct RecordPaths {
  QString read;
  QString write;
};

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordPaths paths, RecordEdit edit);
inline QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, const QString& path,
                                            RecordEdit edit) {
  return writeEdited(client, RecordPaths{path, path}, std::move(edit));
}

}  // namespace mivo
