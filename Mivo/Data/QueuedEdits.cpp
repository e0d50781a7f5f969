#include "Data/QueuedEdits.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "Data/AppLog.hpp"
#include "Data/EditedRecordWrite.hpp"

namespace mivo {

struct QueuedEdits::Queued {
  RecordRoute route;
  RecordEdit edit;
  QString version;
};

QueuedEdits::QueuedEdits(V2ProductionAPIClient& client) : client_(client) {
  client_.keepRefusals(this, [this](const MivoCore::FfiQueuedMutation& change) { return takeOver(change); });
  connect(&client_, &V2ProductionAPIClient::mutationsRefused, this, [this] {
    auto sent = sendRefusedAgain();
    Q_UNUSED(sent)
  });
  // Every queued change left the queue: those not refused were sent.
  connect(&client_, &V2ProductionAPIClient::outboxDrained, this, [this](const QString&, quint32 left) {
    if (left == 0) queued_.clear();
  });
}

QueuedEdits::~QueuedEdits() = default;

void QueuedEdits::remember(const RecordRoute& route, const RecordEdit& edit, const QString& version) {
  queued_.push_back(Queued{route, edit, version});
}

bool QueuedEdits::takeOver(const MivoCore::FfiQueuedMutation& change) {
  if (change.method != "PATCH" || !change.payload) return false;
  const QJsonObject payload =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(change.payload->data()),
                                         static_cast<qsizetype>(change.payload->size())))
          .object();
  const QString path = QString::fromStdString(change.path);
  const QString version = payload.value(QStringLiteral("ifUpdatedAt")).toString();
  const auto found = std::find_if(queued_.begin(), queued_.end(), [&](const Queued& queued) {
    return queued.route.write() == path && queued.version == version;
  });
  if (found == queued_.end()) return false;
  refused_.push_back(std::move(*found));
  queued_.erase(found);
  return true;
}

QCoro::Task<void> QueuedEdits::sendRefusedAgain() {
  const QPointer<const QObject> self(this);
  std::vector<Queued> refused = std::exchange(refused_, {});
  for (Queued& again : refused) {
    try {
      (void)co_await writeEdited(client_, std::move(again.route), std::move(again.edit));
    } catch (const std::exception& error) {
      qCCritical(AppLog::data, "A refused edit could not be sent again: %s", error.what());
    }
    if (!self) co_return;
  }
}

}  // namespace mivo
