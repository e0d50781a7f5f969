/*
 * Carries loosely typed requests to the client and hands the answers back as QVariant. Reads go
 * through `getPage`, which checks the list size and picks up the paging cursor; `get` keeps just
 * the value. Writes turn their map into a JSON request with `convertBody`, await the client and
 * reduce the answer with `unwrapDataMember`.
 */
#include "Data/V2DynamicAPI.hpp"

#include <algorithm>

#include "Data/PagingRule.hpp"

namespace mivo {

V2JSONObjectRequest V2DynamicAPI::convertBody(const QVariantMap& body) {
  V2JSONObjectRequest request;
  for (auto it = body.begin(); it != body.end(); ++it)
    request.values.emplace(it.key(), V2JSONValue::fromAny(it.value()));
  return request;
}

namespace {

// The "limit" a request names; none without one.
std::optional<std::size_t> askedLimit(const V2QueryItems& query) {
  // A limit without a value or with an unreadable number is passed over, so "limit=abc" followed
  // by "limit=20" asks for 20.
  for (const auto& [name, value] : query) {
    if (name != QLatin1String("limit") || !value) continue;
    bool ok = false;
    const qulonglong limit = value->toULongLong(&ok);
    if (ok) return static_cast<std::size_t>(limit);
  }
  return std::nullopt;
}

// The most items one list of the answer holds: the answer itself, or a member of it.
std::size_t mostListed(const QVariant& answer) {
  if (answer.typeId() == QMetaType::QVariantList) return static_cast<std::size_t>(answer.toList().size());
  // Looks one level deep: members with lists of 3 and 5 items give 5, lists nested further down
  // are not counted, and an answer without a list gives 0.
  std::size_t most = 0;
  if (answer.typeId() == QMetaType::QVariantMap) {
    const QVariantMap members = answer.toMap();
    for (auto it = members.cbegin(); it != members.cend(); ++it)
      if (it->typeId() == QMetaType::QVariantList)
        most = std::max(most, static_cast<std::size_t>(it->toList().size()));
  }
  return most;
}

}  // namespace

QCoro::Task<QVariant> V2DynamicAPI::get(QString path, V2QueryItems query) {
  Page page = co_await getPage(std::move(path), std::move(query));
  co_return std::move(page.value);
}

QCoro::Task<V2DynamicAPI::Page> V2DynamicAPI::getPage(QString path, V2QueryItems query) {
  const std::optional<std::size_t> limit = askedLimit(query);
  const V2AnyResponse answer = co_await client_.get<V2AnyResponse>(path, query);
  const QVariant root = answer.value.foundationObject();
  Page page;
  // The cursor is read from `root` below, because this step drops the members that stand beside
  // "data", "paging" among them.
  page.value = unwrapDataMember(root);
  if (limit) PageWalk::checkPage(mostListed(page.value), *limit, QStringLiteral("items"), client_.server());
  if (root.typeId() == QMetaType::QVariantMap) {
    const QVariant paging = root.toMap().value(QStringLiteral("paging"));
    if (paging.typeId() == QMetaType::QVariantMap) {
      // Set even when no cursor follows, so a caller can tell the last page from an answer that is
      // not paged.
      page.paged = true;
      const QVariant cursor = paging.toMap().value(QStringLiteral("nextCursor"));
      if (cursor.typeId() == QMetaType::QString && !cursor.toString().isEmpty())
        page.nextCursor = cursor.toString();
    }
  }
  co_return page;
}

QCoro::Task<QVariant> V2DynamicAPI::post(QString path, QVariantMap body,
                                         std::optional<QString> idempotencyKey,
                                         std::optional<int> timeoutSeconds) {
  // Converting before the await means that a value `fromAny` rejects ends the call with no request
  // made.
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
