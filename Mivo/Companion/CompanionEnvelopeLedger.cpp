#include "Companion/CompanionEnvelopeLedger.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace mivo {

bool CompanionEnvelopeLedger::admit(const QByteArray& envelope, qint64 nowMillis) {
  const QJsonObject object = QJsonDocument::fromJson(envelope).object();
  const QString id = object.value(QStringLiteral("messageId")).toString();
  const QJsonValue sent = object.value(QStringLiteral("sentAtMillis"));
  if (id.isEmpty() || !sent.isDouble()) return false;
  const auto sentAt = static_cast<qint64>(sent.toDouble());
  const qint64 oldest = nowMillis - kCompanionEnvelopeMaxAgeMillis;
  if (sentAt < oldest || sentAt > nowMillis + kCompanionEnvelopeMaxSkewMillis) return false;
  const std::lock_guard lock(mutex_);
  std::erase_if(seen_, [oldest](const auto& entry) { return entry.second < oldest; });
  return seen_.emplace(id, sentAt).second;
}

std::size_t CompanionEnvelopeLedger::size() const {
  const std::lock_guard lock(mutex_);
  return seen_.size();
}

}  // namespace mivo
