#include "Shell/AccountAPI.hpp"

#include "Data/V2DynamicAPI.hpp"

namespace mivo {

QCoro::Task<QVariant> V2AccountAPI::get(QString path) { co_return co_await dynamic_.get(path); }

QCoro::Task<QVariant> V2AccountAPI::post(QString path, QVariantMap body,
                                         std::optional<QString> idempotencyKey) {
  co_return co_await dynamic_.post(path, body, idempotencyKey);
}

QCoro::Task<void> V2AccountAPI::patchQueued(QString path, QVariantMap body) {
  const QString method = QStringLiteral("PATCH");
  co_await client_.performCoreMutation(method, path, body);
}

QVariantMap jsonObject(const QVariant& value, const QStringList& preferredKeys) {
  if (value.typeId() != QMetaType::QVariantMap) return {};
  const QVariantMap object = value.toMap();
  for (const QString& key : preferredKeys) {
    const QVariant member = object.value(key);
    if (member.typeId() == QMetaType::QVariantMap) return member.toMap();
  }
  if (!object.isEmpty() && object.contains(QStringLiteral("data"))) {
    const QVariantMap inner = jsonObject(object.value(QStringLiteral("data")), preferredKeys);
    if (!inner.isEmpty()) return inner;
  }
  return object;
}

}  // namespace mivo
