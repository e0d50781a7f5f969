// writeEdited: the one road of a write of a record an editor changed. It reads the server's
// record at the route, sends `edit.over(record)` as a PATCH through the core's offline mutation
// road (nothing when the server already holds the edit) and answers the edited fields as the
// record holds them then. To a route whose store checks the writer's version the PATCH carries
// the read record's "updatedAt" as "ifUpdatedAt"; when another write landed between the read and
// the PATCH (409 "conflict") the record is read again and the edit laid on it again, at most
// kConflictTries times, then RecordConflict. A server that gives no answer to the read gets
// `edit.blind()` through the same road (kept in the outbox while it stays away); a refusal of the
// read, a sign-out or a closing service pass on unchanged. Call from the request client's (main)
// thread. A record of a checking route is found in its list (RecordGone when it is not there).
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

// Where an edited record is read and where its PATCH goes, and whether the store behind the PATCH
// checks the version the write was made over ("ifUpdatedAt"). Each route says which: a write to a
// checking route never goes without the version it read.
class RecordRoute {
 public:
  // A record whose store checks "ifUpdatedAt" inside the write (the v2 records, notes, picks):
  // read from its list `list` (such as "collections/trips/records"), where its "documentId" (else
  // its "id") is `id`, and written at `write`.
  static RecordRoute checked(QString list, QString id, QString write) {
    return RecordRoute(std::move(list), std::move(id), std::move(write));
  }
  // A route that takes no version (a save, the profile), which would keep "ifUpdatedAt" as a field
  // of its own: the edit is laid on the record as read at `read`.
  static RecordRoute unchecked(QString read, QString write) {
    return RecordRoute(std::move(read), std::nullopt, std::move(write));
  }
  static RecordRoute unchecked(const QString& path) { return unchecked(path, path); }

  const QString& read() const { return read_; }
  const QString& write() const { return write_; }
  // The record's id in the list `read` names; none: `read` is the record itself.
  std::optional<QString> listedId() const { return listedId_; }
  bool checksVersion() const { return listedId_.has_value(); }

 private:
  RecordRoute(QString read, std::optional<QString> listedId, QString write)
      : read_(std::move(read)), listedId_(std::move(listedId)), write_(std::move(write)) {}

  QString read_;
  std::optional<QString> listedId_;
  QString write_;
};

// The record was deleted on another device before the write reached it.
class RecordGone : public ServiceError {
 public:
  RecordGone() : ServiceError("It was deleted on another device, so your change was not saved.") {}
};

// The record kept changing on another device through every try of a write.
class RecordConflict : public ServiceError {
 public:
  RecordConflict()
      : ServiceError("It kept changing on another device, so your change was not saved. Save it again.") {}
};

QCoro::Task<EditedWrite> writeEdited(V2ProductionAPIClient& client, RecordRoute route, RecordEdit edit);

}  // namespace mivo
