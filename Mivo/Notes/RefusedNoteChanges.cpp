#include "Notes/RefusedNoteChanges.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include "Data/AppLog.hpp"
#include "Data/OffMain.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MivoCore/MivoClient.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteFeed.hpp"
#include "Notes/NoteWrites.hpp"
#include "Notes/PublishedNotes.hpp"
#include "Notes/UnsentNoteLedger.hpp"

namespace mivo {

RefusedNoteChanges::RefusedNoteChanges(Dependencies deps) : deps_(deps) {
  connect(&deps_.client, &V2ProductionAPIClient::mutationsRefused, this, [this] {
    deps_.feed.loads().forgetKept();
    auto kept = keep();
    Q_UNUSED(kept)
  });
  connect(&deps_.feed, &NoteFeed::loaded, this, [this] {
    if (deps_.ledger.isEmpty()) return;
    auto kept = keep();
    Q_UNUSED(kept)
  });
}

QString RefusedNoteChanges::conflictCopyTitle(const QString& title, const QDateTime& when) {
  const QString name = title.trimmed().isEmpty() ? QStringLiteral("Untitled") : title;
  return name + QStringLiteral(" (conflict ") +
         when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(')');
}

QCoro::Task<void> RefusedNoteChanges::keep() {
  if (deps_.ledger.isEmpty() || keeping_) co_return;
  keeping_ = true;
  const QPointer<const QObject> self(this);
  std::vector<MivoCore::FfiQueuedMutation> refused;
  try {
    const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
    if (account) {
      CoreClientFactory& cores = deps_.client.cores();
      auto read = [&cores, owner = account->toStdString()] {
        return cores.sharedCoreClient()->refusedMutations(owner);
      };
      refused = co_await whileAlive(self, offMain(deps_.client.pool(), std::move(read)));
    }
  } catch (const ServiceClosed&) {
    co_return;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "The refused changes could not be read: %s", error.what());
  }
  // The notes of refused changes this application made over a note as it showed it, and those of
  // them whose text waits too (kept below as a copy when the server holds another).
  QStringList remade;
  for (const MivoCore::FfiQueuedMutation& record : refused) {
    const QString path = QString::fromStdString(record.path);
    for (auto it = deps_.ledger.writes().cbegin(); it != deps_.ledger.writes().cend(); ++it)
      if (record.method == "PATCH" &&
          path == V2ProductionAPIClient::pathOf(QStringLiteral("notes"), it.key()) &&
          !remade.contains(it.key()))
        remade << it.key();
  }
  QSet<QString> withText;
  for (const QString& id : remade)
    if (deps_.ledger.hasText(id)) withText.insert(id);
  // A refused text of a note whose text still waits: the server held a version written elsewhere.
  std::vector<std::pair<QString, WrittenText>> lost;
  for (const MivoCore::FfiQueuedMutation& record : refused) {
    if (record.method != "PATCH" || !record.payload) continue;
    const QJsonObject payload =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(record.payload->data()),
                                           static_cast<qsizetype>(record.payload->size())))
            .object();
    const QString path = QString::fromStdString(record.path);
    for (auto it = deps_.ledger.texts().cbegin(); it != deps_.ledger.texts().cend(); ++it) {
      // A change of the body alone (a generated note's rewrite) carries no title.
      const QJsonValue title = payload.value(QStringLiteral("title"));
      if (path != V2ProductionAPIClient::pathOf(QStringLiteral("notes"), it.key()) ||
          payload.value(QStringLiteral("body")).toString() != it->body ||
          (!title.isUndefined() && title.toString() != it->title))
        continue;
      lost.emplace_back(it.key(), *it);
    }
  }
  for (auto& [id, text] : lost) {
    if (!deps_.ledger.hasText(id)) continue;
    const WrittenText last = deps_.ledger.written(id);
    if (last.title != text.title || last.body != text.body) {
      // Written again since (over the text shown with this one): the newer write holds it.
      co_await whileAlive(self, deps_.ledger.forgetText(id));
      continue;
    }
    // The server's version holds one of this application's own earlier texts (the prior, or one
    // queued and typed over that reached it late): nothing of another device. Read now, as a copy
    // read before the drain may predate the late one.
    std::optional<Note> server;
    try {
      server = co_await whileAlive(self, deps_.feed.serverCopy(id));
    } catch (const ServiceClosed&) {
      co_return;
    }
    if (!deps_.ledger.hasText(id)) continue;  // the server held it: it arrived
    if (server && text.isEarlierOwnText(*server)) {
      try {
        QVariantMap again{{QStringLiteral("title"), text.title},
                          {QStringLiteral("body"), text.body},
                          {QStringLiteral("ifUpdatedAt"), versionText(server->updatedAt)}};
        const Note sent = co_await whileAlive(self, deps_.api.updateNote(id, again));
        deps_.ledger.setWritten(id, WrittenText{sent.title, sent.body, sent.updatedAt, {}, {}});
        co_await whileAlive(self, deps_.ledger.forgetText(id));
        deps_.writes.upsertLocal(sent);
        co_await deps_.writes.persistQuietly(sent);
        continue;
      } catch (const ServiceClosed&) {
        co_return;
      } catch (const std::exception& error) {
        if (!isConflictRefusal(error)) {
          qCCritical(AppLog::data, "A refused note text could not be sent again: %s",
                     qPrintable(describeNoteError(error)));
          continue;  // tried again after the next load
        }
      }
    }
    const QString title = conflictCopyTitle(text.title, QDateTime::currentDateTime());
    try {
      const QString copyId = co_await whileAlive(self, deps_.writes.create(title, text.body, std::nullopt));
      co_await whileAlive(self, deps_.ledger.forgetText(id));
      deps_.ledger.dropWritten(id);
      Q_EMIT queuedTextRefused(id, copyId, title);
    } catch (const ServiceClosed&) {
      co_return;
    } catch (const std::exception& error) {
      qCCritical(AppLog::data, "A refused note text could not be kept: %s",
                 qPrintable(describeNoteError(error)));
    }
  }
  // The rest of each refused change is laid on the server's note as it is now and sent again, so
  // neither side's fields are lost.
  for (const QString& id : remade) {
    const auto queued = deps_.ledger.writes().constFind(id);
    if (queued == deps_.ledger.writes().constEnd()) continue;
    const NoteWrite rest = withText.contains(id) ? queued->beside() : *queued;
    try {
      if (rest.isEmpty()) {
        co_await whileAlive(self, deps_.ledger.forgetWrite(id));
        continue;
      }
      const Note sent = co_await whileAlive(self, deps_.writes.mergedOverServer(rest));
      co_await whileAlive(self, deps_.ledger.forgetWrite(id));
      deps_.ledger.setWritten(id, WrittenText{sent.title, sent.body, sent.updatedAt, {}, {}});
      deps_.writes.upsertLocal(sent);
      co_await deps_.writes.persistQuietly(sent);
    } catch (const ServiceClosed&) {
      co_return;
    } catch (const std::exception& error) {
      qCCritical(AppLog::data, "A refused note change could not be sent again: %s",
                 qPrintable(describeNoteError(error)));
    }
  }
  keeping_ = false;
  if (!lost.empty()) deps_.feed.refresh(true);
}

}  // namespace mivo
