#include "Notes/NewNoteRequests.hpp"

#include <QPointer>
#include <chrono>

#include "Data/AppLog.hpp"
#include "Data/ServiceError.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

NewNoteRequests::NewNoteRequests(NoteService& store, QObject* parent) : QObject(parent), store_(store) {}

bool NewNoteRequests::repeatsLastPress() const {
  return lastMoment_.isValid() && lastMoment_.elapsed() < kRepeatWindowMs;
}

void NewNoteRequests::press() {
  const bool repeat = repeatsLastPress();
  lastMoment_.start();
  if (creating_) return;  // the note being made opens when it exists
  if (repeat && store_.note(made_)) {
    Q_EMIT opened(made_);
    return;
  }
  auto task = create();
}

QCoro::Task<void> NewNoteRequests::create() {
  const QPointer<NewNoteRequests> self(this);
  creating_ = true;
  Q_EMIT creatingChanged();
  QString id;
  try {
    id = co_await store_.create(QString(), QString());
  } catch (const Cancelled&) {
    if (self) {
      creating_ = false;
      Q_EMIT creatingChanged();
    }
    co_return;
  } catch (const std::exception& error) {
    const QString message = describeNoteError(error);
    qCCritical(AppLog::newNote, "New Note failed: %s", qUtf8Printable(message));
    if (!self) co_return;
    creating_ = false;
    Q_EMIT creatingChanged();
    Q_EMIT failed(message);
    co_return;
  }
  if (!self) co_return;
  made_ = id;
  if (co_await store_.untilListed(id, std::chrono::seconds(1)) == SignalWait::ended) co_return;
  if (!self) co_return;
  lastMoment_.start();
  creating_ = false;
  Q_EMIT creatingChanged();
  Q_EMIT opened(id);
  // The window has built the note's page by now, which takes a while on a busy machine: a press
  // made meanwhile and handled only now is still a moment after the opening.
  if (self) lastMoment_.start();
}

}  // namespace mivo
