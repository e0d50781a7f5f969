// UnsentNoteLedger: what this application wrote to notes that the server may not hold yet, for the
// current account. The texts waiting in the outbox (cache collection "unsentNoteTexts"), each with
// the server's version it was made on and the text this application had written before it; the
// changes waiting there, each with the note it was made over (cache collection "unsentNoteWrites");
// the text this application last wrote per note; and the server's copies of notes shown with an
// unsent text. Read from the cache once per account. Data only: it reaches nothing above it.
// Owned by NoteService; main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "Data/Note.hpp"
#include "Data/NoteWrite.hpp"

namespace mivo {

class BookmarkSQLiteStore;
class V2ProductionAPIClient;

// A note's text as this application wrote it; `base` the server's version it was made on, and
// `prior` the text this application had written before it (its own, should the server hold it).
// `earlier`: the digests of the texts queued over `base` before this one, which it replaced in
// the queue (each may have reached the server in a request answered too late).
struct WrittenText {
  QString title;
  QString body;
  double base = 0;
  QString priorTitle;
  QString priorBody;
  QList<QByteArray> earlier = {};

  // Whether `note` holds a text this application wrote before this one over `base`: the prior,
  // or one it queued and then typed over.
  bool isEarlierOwnText(const Note& note) const;
};

class UnsentNoteLedger : public QObject {
  Q_OBJECT
 public:
  UnsentNoteLedger(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache);

  // Reads the current account's unsent texts and changes unless read for it already; whether
  // texts were read. A failed read is logged and tried again with the next call.
  QCoro::Task<bool> load();
  void reset();
  bool isEmpty() const { return texts_.isEmpty() && writes_.isEmpty(); }

  // The texts waiting in the outbox.
  const QHash<QString, WrittenText>& texts() const { return texts_; }
  bool hasText(const QString& id) const { return texts_.contains(id); }
  std::optional<WrittenText> text(const QString& id) const;
  // A text queued in the outbox; one joining a queued text keeps that one's version and prior,
  // and counts it among its earlier texts.
  QCoro::Task<void> rememberText(QString id, WrittenText text);
  QCoro::Task<void> forgetText(QString id);
  // Lays the unsent texts over `notes`, first forgetting those the server's copies hold.
  void overlay(std::vector<Note>& notes, bool fromServer);
  // The server's copy of a note shown with an unsent text, as the last load read it.
  std::optional<Note> serverCopy(const QString& id) const;

  // The changes waiting in the outbox; a later change of a note joins its queued one.
  const QHash<QString, NoteWrite>& writes() const { return writes_; }
  bool hasWrite(const QString& id) const { return writes_.contains(id); }
  QCoro::Task<void> rememberWrite(NoteWrite write);
  QCoro::Task<void> forgetWrite(QString id);

  // The text this application last wrote to note `id` (empty when none).
  WrittenText written(const QString& id) const { return written_.value(id); }
  bool hasWritten(const QString& id) const { return written_.contains(id); }
  void setWritten(const QString& id, WrittenText text) { written_.emplace(id, std::move(text)); }
  void dropWritten(const QString& id) { written_.remove(id); }
  // Whether the note's title and body are a text this application wrote last (or before its
  // unsent one).
  bool isOwnText(const QString& id, const Note& note) const;

 private:
  V2ProductionAPIClient& client_;
  BookmarkSQLiteStore& cache_;
  QHash<QString, WrittenText> texts_;
  QHash<QString, NoteWrite> writes_;
  std::optional<QString> owner_;  // the account the ledger was read for
  QHash<QString, WrittenText> written_;
  QHash<QString, Note> serverCopies_;
};

}  // namespace mivo
