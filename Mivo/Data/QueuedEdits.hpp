// QueuedEdits: the edits writeEdited could not lay on the server's record, since the server gave
// no answer to its read. Each is held as the edit (its fields' base and new values) with its
// route, per account, and kept in the core's cache (collection "queuedRecordEdits") so that a
// restart keeps it; a later edit of the same record joins the one held. When the outbox drains
// each is laid on the record as the server holds it then (writeOverRecord), so the write sends the
// members it changes whole over a fresh read and no other member is replaced. One the server
// refuses for good (the record is gone) is dropped, listed among the refused queued changes (the
// cache's "refusedRecordEdits", which CoreRefusedMutations reads) and told (Ports::refused). Owned
// by the request client, which hands it what it needs of it (Ports); main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/RecordEdit.hpp"
#include "Data/RecordWrite.hpp"
#include "Data/SharedRun.hpp"

namespace mivo {

class QueuedEdits : public QObject {
  Q_OBJECT
 public:
  // What the held edits need of the request client.
  struct Ports {
    // The signed-in account's id; none when signed out.
    std::function<QCoro::Task<std::optional<QString>>()> account;
    // Where a held edit is laid on its record.
    RecordServer server;
    // A held edit was refused for good (it is listed already).
    std::function<void()> refused;
  };
  QueuedEdits(Ports ports, CoreClientFactory& cores, QThreadPool& pool);
  ~QueuedEdits() override;

  // Holds `edit` of the record at `route` for the signed-in account (joined with one held for it)
  // and keeps it in the cache. Throws MivoCoreClientError notAuthenticated when signed out; a
  // failed cache write is logged (the edit stays held while the application runs).
  QCoro::Task<void> hold(RecordRoute route, RecordEdit edit);
  // Lays each edit held for `account` on the server's record, until the server gives no answer.
  // Answers how many stay held; never throws. A call while they are being sent waits for that.
  QCoro::Task<quint32> sendHeld(QString account);
  // How many edits are held for `account` (read from the cache the first time); never throws.
  QCoro::Task<quint32> heldCount(QString account);
  // Drops every edit held for `account`, as its cache is purged (purgeAccountData): none is read
  // from the cache again, nor taken from a read under way. One being sent goes on.
  void forget(const QString& account);

 Q_SIGNALS:
  // A held edit reached the record whose PATCH goes to `path`.
  void editSent(const QString& path);

 private:
  struct Held {
    QString account;
    RecordRoute route;
    RecordEdit edit;
    quint64 generation = 0;  // another each time an edit joins it
  };
  // Reads `account`'s held edits from the cache unless read already; a failed read is logged
  // and tried again with the next call.
  QCoro::Task<void> load(QString account);
  QCoro::Task<void> keep(Held held);
  QCoro::Task<void> drop(QString account, QString path);
  // Lists `refused` among the refused queued changes, with the server's `error`.
  QCoro::Task<void> keepRefused(Held refused, QString error);
  // A cache write whose failure is logged (`failed`, with the error's text).
  QCoro::Task<void> logged(QCoro::Task<void> write, const char* failed);
  QVector<QString> keysOf(const QString& account) const;
  // One held edit laid on its record: false when the server gave no answer.
  QCoro::Task<bool> sendOne(QString key);
  QCoro::Task<bool> sendEach(QString account);

  Ports ports_;
  BookmarkSQLiteStore cache_;
  QSet<QString> loaded_;       // the accounts whose held edits were read
  quint64 forgets_ = 0;        // counts the forget calls
  QHash<QString, Held> held_;  // by account and the path the PATCH goes to
  quint64 generations_ = 0;
  QHash<QString, std::shared_ptr<SharedRun<bool>>> sending_;  // by account
};

// The purge of `account`'s local data at sign-out: its cache and the edits held for it, so that a
// later sign-in of the account finds nothing held and sends nothing. Throws as the cache does.
QCoro::Task<void> purgeAccountData(BookmarkSQLiteStore& cache, QueuedEdits& held, QString account);

}  // namespace mivo
