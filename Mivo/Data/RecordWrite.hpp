// The write of an edited record over the record as the server holds it now: where the record is
// read and where its PATCH goes (RecordRoute), how the two reach the server (RecordServer), and
// writeOverRecord, which reads the record, lays the edit on it (RecordEdit::over) and sends what
// moves, each member holding a changed field whole, through the core's offline mutation road.
// Writes call from the request client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>

#include "Data/RecordEdit.hpp"
#include "MivoCore/Records.hpp"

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

// The server as a write of an edited record reaches it.
struct RecordServer {
  // The record at the path as the server holds it now (its members at the top); none when the
  // server gave no answer at all. Throws for any other failure.
  std::function<QCoro::Task<std::optional<QVariantMap>>(QString path)> read;
  // A PATCH through the core's offline mutation road.
  std::function<QCoro::Task<MivoCore::FfiMutationOutcome>(QString path, QVariantMap body)> patch;
};

// The edit laid on the record as the server holds it now and sent (nothing when the server already
// holds it); none when the server gave no answer to the read (then nothing was sent).
QCoro::Task<std::optional<EditedWrite>> writeOverRecord(RecordServer server, RecordRoute route,
                                                        RecordEdit edit);

}  // namespace mivo
