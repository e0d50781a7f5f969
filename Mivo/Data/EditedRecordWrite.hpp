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
#include "Data/ServiceError.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

struct EditedWrite {
  MivoCore::FfiMutationOutcome outcome = MivoCore::FfiMutationOutcome::applied;
  QVariantMap fields;  // each edited field's value as written, by its path
};

// Where an edited record is read and where its PATCH goes. The routes an editor writes take no
// version (a save, the profile): the edit is laid on the record as read at `read`.
class RecordRoute {
 public:
  static RecordRoute unchecked(QString read, QString write) {
    return RecordRoute(std::move(read), std::move(write));
  }
  static RecordRoute unchecked(const QString& path) { return unchecked(path, path); }

  const QString& read() const { return read_; }
  const QString& write() const { return write_; }

 private:
  RecordRoute(QString read, QString write) : read_(std::move(read)), write_(std::move(write)) {}

  QString read_;
  QString write_;
};

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordRoute route, RecordEdit edit);

// The edit laid on the record as the server holds it now and sent; none when the server gave no
// answer to the read (then nothing was sent or held). For the replay of a held edit.
QCoro::Task<std::optional<EditedWrite>> writeOverRecord(V2ProductionAPIClient& client,
                                                        const RecordRoute& route, const RecordEdit& edit);

}  // namespace mivo
