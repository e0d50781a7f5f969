#include "Data/V2DynamicAPI.hpp"

namespace mivo {

V2JSONObjectRequest V2DynamicAPI::convertBody(const QVariantMap& body) {
  V2JSONObjectRequest request;
  for (auto it = body.begin(); it != body.end(); ++it)
    request.values.emplace(it.key(), V2JSONValue::fromAny(it.value()));
  return request;
}

QCoro::Task<QVariant> V2DynamicAPI::get(QString path, V2QueryItems query) {
  const V2AnyResponse answer = co_await client_.get<V2AnyResponse>(path, query);
  co_return unwrapDataMember(answer.value.foundationObject());
}

QCoro::Task<QVariant> V2DynamicAPI::post(QString path, QVariantMap body,
                                         std::optional<QString> idempotencyKey,
                                         std::optional<int> timeoutSeconds) {
  V2JSONObjectRequest request = convertBody(body);
  const V2AnyResponse answer =
      co_await client_.post<V2AnyResponse>(path, std::move(request), idempotencyKey, timeoutSeconds);
  co_return unwrapDataMember(answer.value.foundationObject());
}

QCoro::Task<QVariant> V2DynamicAPI::patch(QString path, QVariantMap body,
                                          std::optional<QString> idempotencyKey) {
  V2JSONObjectRequest request = convertBody(body);
  const V2AnyResponse answer =
      co_await client_.patch<V2AnyResponse>(path, std::move(request), idempotencyKey);
  co_return unwrapDataMember(answer.value.foundationObject());
}

}  // namespace mivo
