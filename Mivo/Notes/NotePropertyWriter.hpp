// NotePropertyWriter: writes changes of notes' property maps to the server, one write at a time
// per note. Each write is built when its turn comes from the store's latest copy of the note, so
// a change made before the previous answer arrived never drops that earlier change. A write is a
// PATCH of the whole map ("properties") over the version of the note it was built from; when the
// server refuses it (the note changed elsewhere) the notes load again and the change is built
// anew over the newer map, up to kWriteAttempts times. It goes through the offline outbox when
// the server cannot take it (NoteService::patchIfUnchanged); a failure writes a console line and
// changes nothing. A write waiting for the notes' load ends as the writer or the notes go, inside
// that end, with nothing written or told. Main thread only.
#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>

namespace mivo {

class NoteService;

class NotePropertyWriter : public QObject {
  Q_OBJECT
 public:
  using Change = std::function<void(QMap<QString, QString>&)>;
  static constexpr int kWriteAttempts = 3;

  explicit NotePropertyWriter(NoteService& notes, QObject* parent = nullptr);
  ~NotePropertyWriter() override;

  // Queues `change` of the note's map; `failureLine` begins the console line of a failure.
  void enqueue(const QString& noteId, Change change, QString failureLine);
  bool idle() const { return queues_.isEmpty(); }

 Q_SIGNALS:
  // Every queued write has ended.
  void drained();

 private:
  struct Pending {
    Change change;
    QString failureLine;
  };
  void runNext(const QString& noteId);

  NoteService& notes_;
  QHash<QString, std::deque<Pending>> queues_;  // the running write is the front
};

}  // namespace mivo
