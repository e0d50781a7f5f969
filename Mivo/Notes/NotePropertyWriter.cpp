#include "Notes/NotePropertyWriter.hpp"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QVariantMap>
#include <stdexcept>

#include "Data/AppLog.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

NotePropertyWriter::NotePropertyWriter(NoteService& notes, QObject* parent)
    : QObject(parent), notes_(notes) {}

// A write waiting for the notes' load ends here, and the writes queued behind it are dropped.
NotePropertyWriter::~NotePropertyWriter() { endWaitsOf(*this); }

void NotePropertyWriter::enqueue(const QString& noteId, Change change, QString failureLine) {
  std::deque<Pending>& queue = queues_[noteId];
  queue.push_back(Pending{std::move(change), std::move(failureLine)});
  if (queue.size() == 1) runNext(noteId);
}

void NotePropertyWriter::runNext(const QString& noteId) {
  const auto queue = queues_.find(noteId);
  if (queue == queues_.end()) return;
  if (queue->empty()) {
    queues_.erase(queue);
    if (queues_.isEmpty()) Q_EMIT drained();
    return;
  }
  const Pending& next = queue->front();
  [](QPointer<NotePropertyWriter> self, NoteService* notes, QString id, Change change, QString failureLine,
     OutsideWaits::Ref waits) -> QCoro::Task<void> {
    try {
      // Over the version read here; a note changed meanwhile (another device's properties) is
      // read again and the change made over it, so neither side's keys are lost.
      for (int attempt = 1;; ++attempt) {
        const std::optional<Note> note = notes->note(id);
        if (!note) throw std::runtime_error("The note is no longer in the library.");
        QMap<QString, QString> map = note->properties;
        change(map);
        NotePatch written;
        written.properties = map;
        try {
          (void)co_await notes->patchIfUnchanged(id, std::move(written), note->updatedAt);
          break;
        } catch (const NoteConflict&) {
          if (attempt >= kWriteAttempts) throw;
        }
        notes->refresh(true);
        co_await notes->waitForLoad(waits);
      }
    } catch (const ServiceClosed&) {
      co_return;  // the writer or the notes went first: nothing is left to write through
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      qCCritical(AppLog::noteEditor, "%s", qUtf8Printable(failureLine + describeNoteError(error)));
    }
    if (!self) co_return;
    self->queues_[id].pop_front();
    self->runNext(id);
  }(QPointer<NotePropertyWriter>(this), &notes_, noteId, next.change, next.failureLine, waitsOf(*this));
}

}  // namespace mivo
